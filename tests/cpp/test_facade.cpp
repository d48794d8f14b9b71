// The front ends' one way in: a game replayed from its set-up, the limits' policy, and the hooks by
// which a front end stops a search or hears of its iterations without changing what it finds.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(PlayGame, KeepsTheMovesOnTheUndoStack) {
    const std::vector<std::string> moves = {"e2e4", "e7e5", "g1f3"};
    auto game = engine::play_game(START, moves);
    ASSERT_TRUE(std::holds_alternative<Position>(game));
    const Position& pos = std::get<Position>(game);
    EXPECT_EQ(pos.undo_stack.size(), 3u);
    EXPECT_EQ(pos.side_to_move, Color::Black);
    EXPECT_EQ(pos.hash, compute_hash(pos));
}

TEST(PlayGame, NamesTheFirstIllegalMoveAsGiven) {
    const std::vector<std::string> moves = {"e2e4", "e7e5", "e1e3", "a2a3"};
    auto game = engine::play_game(START, moves);
    ASSERT_TRUE(std::holds_alternative<engine::IllegalMove>(game));
    EXPECT_EQ(std::get<engine::IllegalMove>(game).text, "e1e3");
}

TEST(PlayGame, RefusesABadFenBeforeAnyMove) {
    const std::vector<std::string> moves = {"zzzz"};
    auto game = engine::play_game("8/8/8/8/8/8/8/8 w - -", moves);
    ASSERT_TRUE(std::holds_alternative<FenError>(game));
    EXPECT_EQ(std::get<FenError>(game).reason, "bad king count");
}

TEST(Limits, ClampTheDepthAndRaiseTheCapToTheBudget) {
    EXPECT_EQ(engine::depth_limits(0).max_depth, 1);
    EXPECT_EQ(engine::depth_limits(500).max_depth, 120);
    EXPECT_EQ(engine::depth_limits(7).soft_ms, engine::NO_LIMIT);
    const SearchLimits timed = engine::timed_limits(300, 100, -4);
    EXPECT_EQ(timed.soft_ms, 300u);
    EXPECT_EQ(timed.hard_ms, 300u);
    EXPECT_EQ(timed.max_nodes, engine::NO_LIMIT);
    EXPECT_EQ(timed.max_depth, 1);
    EXPECT_EQ(engine::timed_limits(300, 900, 64).hard_ms, 900u);
}

struct Recorder {
    std::vector<IterationReport> reports;
    u64 polls = 0;
    u64 last_polled_nodes = 0;
    u64 stop_after_polls = engine::NO_LIMIT;
};

bool poll(void* context, u64 nodes) {
    auto* r = static_cast<Recorder*>(context);
    r->last_polled_nodes = nodes;
    return ++r->polls >= r->stop_after_polls;
}

void record(void* context, const EngineState&, const Position&, const IterationReport& report) {
    static_cast<Recorder*>(context)->reports.push_back(report);
}

TEST(SearchHooks, ReportEveryIterationWithoutChangingTheResult) {
    Position pos = testing::parse(START);
    engine::clear_table();
    const SearchResult plain = engine::search(pos, engine::depth_limits(6));

    Recorder recorder;
    engine::clear_table();
    const SearchResult hooked =
        engine::search(pos, engine::depth_limits(6), {poll, record, &recorder});
    EXPECT_EQ(hooked.move, plain.move);
    EXPECT_EQ(hooked.nodes, plain.nodes);
    EXPECT_EQ(hooked.score, plain.score);
    EXPECT_EQ(recorder.polls, plain.nodes / NODE_TICK_INTERVAL);
    EXPECT_EQ(recorder.last_polled_nodes, recorder.polls * NODE_TICK_INTERVAL);
    ASSERT_EQ(recorder.reports.size(), 6u);
    for (i32 d = 1; d <= 6; ++d) EXPECT_EQ(recorder.reports[d - 1].depth, d);
    EXPECT_EQ(recorder.reports.back().move, hooked.move);
    EXPECT_EQ(recorder.reports.back().nodes, hooked.nodes);
}

TEST(SearchHooks, AStopRequestEndsTheSearchAndIsForgottenAfterIt) {
    Position pos = testing::parse(START);
    Recorder recorder;
    recorder.stop_after_polls = 3;
    const SearchResult stopped =
        engine::search(pos, engine::depth_limits(60), {poll, record, &recorder});
    EXPECT_LT(stopped.depth, 60);
    EXPECT_NE(stopped.move, NO_MOVE);
    EXPECT_EQ(recorder.polls, 3u);
    // The next search runs without the hooks of the last one.
    const SearchResult next = engine::search(pos, engine::depth_limits(3));
    EXPECT_EQ(next.depth, 3);
    EXPECT_EQ(recorder.polls, 3u);
}

}  // namespace
}  // namespace kestrovane
