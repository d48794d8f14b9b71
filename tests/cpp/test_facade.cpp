// The front ends' one way in: a game replayed from its set-up, the limits' policy, and the hooks by
// which a front end stops a search or hears of its iterations without changing what it finds.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "perft.hpp"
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
    std::vector<IterationReport> reports;  // their lines and variations are gone after the call
    u64 polls = 0;
    u64 last_polled_nodes = 0;
    u64 stop_after_polls = engine::NO_LIMIT;
    i32 stop_after_depth = engine::MAX_DEPTH + 1;  // the verdict after this depth is Stop
};

bool poll(void* context, u64 nodes) {
    auto* r = static_cast<Recorder*>(context);
    r->last_polled_nodes = nodes;
    return ++r->polls >= r->stop_after_polls;
}

Verdict record(void* context, const IterationReport& report) {
    auto* r = static_cast<Recorder*>(context);
    r->reports.push_back(report);
    return report.depth >= r->stop_after_depth ? Verdict::Stop : Verdict::Continue;
}

// The depth the main thread started last, as the search left it.
i32 last_depth_started() { return lock_engine()->main_depth.load(); }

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

// Stopped during a depth, the search gives the last finished depth's move and score, and the
// interrupted depth as its own.
TEST(SearchHooks, AStopRequestEndsTheSearchAndIsForgottenAfterIt) {
    Position pos = testing::parse(START);
    engine::clear_table();
    Recorder recorder;
    recorder.stop_after_polls = 3;
    const SearchResult stopped =
        engine::search(pos, engine::depth_limits(60), {poll, record, &recorder});
    ASSERT_FALSE(recorder.reports.empty());
    const IterationReport& last = recorder.reports.back();
    EXPECT_EQ(stopped.depth, last.depth + 1);
    EXPECT_EQ(last_depth_started(), stopped.depth);
    EXPECT_EQ(stopped.move, last.move);
    EXPECT_EQ(stopped.score, last.score);
    EXPECT_EQ(recorder.polls, 3u);
    // The next search runs without the hooks of the last one.
    const SearchResult next = engine::search(pos, engine::depth_limits(3));
    EXPECT_EQ(next.depth, 3);
    EXPECT_EQ(recorder.polls, 3u);
}

// The line of the reported iteration: the result's move first, then legal moves, the search's
// result and the caller's hooks as without it.
TEST(SearchLine, IsTheResultsLineAndLeavesTheSearchAsItWas) {
    Position pos = testing::parse(
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine::clear_table();
    const SearchResult plain = engine::search(pos, engine::depth_limits(6));
    Recorder recorder;
    engine::clear_table();
    const engine::SearchLine line =
        engine::search_line(pos, engine::depth_limits(6), {poll, record, &recorder});
    EXPECT_EQ(line.result.move, plain.move);
    EXPECT_EQ(line.result.nodes, plain.nodes);
    EXPECT_EQ(line.result.score, plain.score);
    EXPECT_EQ(recorder.reports.size(), 6u);
    EXPECT_EQ(recorder.polls, plain.nodes / NODE_TICK_INTERVAL);
    ASSERT_GE(line.pv.size(), 2u);
    EXPECT_EQ(line.pv.front(), line.result.move);
    Position walk = pos;
    for (const Move m : line.pv) {
        ASSERT_EQ(move_from_uci(walk, move_to_uci(m)), m);
        make_move(walk, m);
    }
}

TEST(SearchLine, AStoppedSearchKeepsTheLineOfItsMoveAndAMatedRootHasNone) {
    Position pos = testing::parse(START);
    engine::clear_table();
    Recorder recorder;
    recorder.stop_after_polls = 40;
    const engine::SearchLine stopped =
        engine::search_line(pos, engine::depth_limits(60), {poll, record, &recorder});
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(stopped.result.depth, recorder.reports.back().depth + 1);
    ASSERT_FALSE(stopped.pv.empty());
    EXPECT_EQ(stopped.pv.front(), stopped.result.move);

    Position mated = testing::parse("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    const engine::SearchLine none = engine::search_line(mated, engine::depth_limits(4));
    EXPECT_EQ(none.result.move, NO_MOVE);
    EXPECT_TRUE(none.pv.empty());
}

// A Stop verdict ends the search with the depth just reported: no further depth is started.
TEST(SearchHooks, AStopVerdictEndsTheSearchBeforeTheNextDepth) {
    Position pos = testing::parse(START);
    engine::clear_table();
    Recorder recorder;
    recorder.stop_after_depth = 4;
    const SearchResult result =
        engine::search(pos, engine::depth_limits(20), {nullptr, record, &recorder});
    EXPECT_EQ(result.depth, 4);
    EXPECT_EQ(last_depth_started(), 4);
    ASSERT_EQ(recorder.reports.size(), 4u);
    EXPECT_EQ(result.nodes, recorder.reports.back().nodes);
    EXPECT_EQ(result.move, recorder.reports.back().move);
}

// The report carries all a front end shows: each line's variation from its move, and the fill.
TEST(SearchHooks, TheReportCarriesTheLinesVariationsAndTheFill) {
    struct Shown {
        std::vector<std::vector<Move>> pvs;
        std::vector<Move> moves;
        int hashfull = -1;
    } shown;
    const auto show = [](void* context, const IterationReport& report) {
        auto* s = static_cast<Shown*>(context);
        s->pvs.assign(report.pvs.begin(), report.pvs.end());
        s->moves.clear();
        for (const RootLine& line : report.lines) s->moves.push_back(line.move);
        s->hashfull = report.hashfull;
        return Verdict::Continue;
    };
    Position pos = testing::parse(START);
    // A small table, so that the first slots, which the fill is sampled from, are written.
    ASSERT_TRUE(engine::set_table_size(engine::MIN_TABLE_MIB));
    engine::search(pos, engine::depth_limits(7), {nullptr, show, &shown}, {{}, 3});
    const int fill_after = lock_engine()->tt.hashfull();
    ASSERT_TRUE(engine::set_table_size(engine::DEFAULT_TABLE_MIB));
    ASSERT_EQ(shown.pvs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(shown.pvs[i].empty());
        EXPECT_EQ(shown.pvs[i][0], shown.moves[i]);
    }
    EXPECT_GE(shown.pvs[0].size(), 2u);
    EXPECT_GT(shown.hashfull, 0);
    EXPECT_EQ(shown.hashfull, fill_after);
}

// The node limit ends a search during a depth, at the first node tick past it.
TEST(SearchLimitsRule, TheNodeLimitStopsWithinOneTick) {
    Position pos = testing::parse(START);
    engine::clear_table();
    SearchLimits limits = engine::depth_limits(engine::MAX_DEPTH);
    limits.max_nodes = 5000;
    const SearchResult result = engine::search(pos, limits);
    EXPECT_GE(result.nodes, 5000u);
    EXPECT_LE(result.nodes, 5000u + NODE_TICK_INTERVAL);
}

struct MateRuleCase {
    const char* fen;
    i32 moves;
    bool found;
};

class MateRule : public ::testing::TestWithParam<MateRuleCase> {};

// A search for a mate ends at the first depth that proves one short enough, and gives up at
// mate_search_depth when there is none.
TEST_P(MateRule, EndsAtTheProofOrGivesUp) {
    const MateRuleCase& c = GetParam();
    Position pos = testing::parse(c.fen);
    engine::clear_table();
    Recorder recorder;
    SearchLimits limits = engine::depth_limits(mate_search_depth(c.moves));
    limits.mate_moves = c.moves;
    const SearchResult result = engine::search(pos, limits, {nullptr, record, &recorder});
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(result.depth, recorder.reports.back().depth);
    EXPECT_EQ(mate_within(result.score, mate_plies(c.moves)), c.found);
    if (!c.found) {
        EXPECT_EQ(result.depth, mate_search_depth(c.moves));
    }
    for (std::size_t i = 0; i + 1 < recorder.reports.size(); ++i)
        EXPECT_FALSE(mate_within(recorder.reports[i].score, mate_plies(c.moves)))
            << "depth " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Facade, MateRule,
    ::testing::Values(MateRuleCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, true},
                      MateRuleCase{"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 2, true},
                      MateRuleCase{"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 1, false},
                      MateRuleCase{START, 2, false}));

// A failure that is not the engine's own (out of memory, a front end's hook) leaves the call and
// leaves the engine whole: the next search runs as always.
TEST(SearchHooks, AFailingHookLeavesTheCallAndNotTheEngineBroken) {
    Position pos = testing::parse(START);
    engine::clear_table();
    const SearchResult plain = engine::search(pos, engine::depth_limits(6));
    const auto fail_at_3 = [](void*, const IterationReport& report) {
        if (report.depth == 3) throw std::bad_alloc();
        return Verdict::Continue;
    };
    EXPECT_THROW(engine::search(pos, engine::depth_limits(6), {nullptr, fail_at_3, nullptr}),
                 std::bad_alloc);
    engine::clear_table();
    const SearchResult again = engine::search(pos, engine::depth_limits(6));
    EXPECT_EQ(again.nodes, plain.nodes);
    EXPECT_EQ(again.move, plain.move);
}

// Small tables search correctly and their fill shows, and a new size starts empty.
TEST(TableSize, SearchesAtEverySize) {
    Position pos = testing::parse(START);
    for (const std::size_t mib : {engine::MIN_TABLE_MIB, std::size_t{3}}) {
        ASSERT_TRUE(engine::set_table_size(mib));
        EXPECT_EQ(lock_engine()->tt.slot_count(), TranspositionTable::slots_for(mib));
        EXPECT_FALSE(lock_engine()->tt.probe(pos.hash)) << mib;
        const SearchResult result = engine::search(pos, engine::depth_limits(8));
        EXPECT_EQ(result.depth, 8) << mib;
        EXPECT_NE(move_from_uci(pos, move_to_uci(result.move)), NO_MOVE) << mib;
        EXPECT_GT(lock_engine()->tt.hashfull(), 0) << mib;
    }
    ASSERT_TRUE(engine::set_table_size(engine::DEFAULT_TABLE_MIB));
    EXPECT_EQ(lock_engine()->tt.slot_count(), 0x800000u);
}

// A new table that is given up while it is emptied leaves the old one as it was.
TEST(TableSize, AGivenUpResizeKeepsTheTable) {
    Position pos = testing::parse(START);
    engine::clear_table();
    engine::search(pos, engine::depth_limits(6));
    u64 asked = 0;
    const auto give_up = [](void* context, u64) { return ++*static_cast<u64*>(context) == 2; };
    EXPECT_FALSE(engine::set_table_size(256, {give_up, nullptr, &asked}));
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(lock_engine()->tt.slot_count(), 0x800000u);
    EXPECT_TRUE(lock_engine()->tt.probe(pos.hash));
}

struct PerftCase {
    const char* fen;
    u32 depth;
};

class StoppablePerft : public ::testing::TestWithParam<PerftCase> {};

// Depths on both sides of the walk's hand-over to the core perft.
INSTANTIATE_TEST_SUITE_P(
    Facade, StoppablePerft,
    ::testing::Values(PerftCase{START, 0}, PerftCase{START, 1}, PerftCase{START, 3},
                      PerftCase{START, 4}, PerftCase{"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 6},
                      PerftCase{"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                                5}));

TEST_P(StoppablePerft, CountsWhatTheCoreCountsAndPollsOncePerSubtree) {
    const auto [fen, depth] = GetParam();
    Position pos = testing::parse(fen);
    Recorder recorder;
    const std::optional<u64> leaves = engine::perft(pos, depth, {poll, nullptr, &recorder});
    ASSERT_TRUE(leaves.has_value());
    EXPECT_EQ(*leaves, perft(pos, depth));
    const u32 walked = depth > engine::PERFT_POLL_DEPTH ? depth - engine::PERFT_POLL_DEPTH : 0;
    // One poll per node at the hand-over ply; bulk counting makes that perft's count of leaves.
    EXPECT_EQ(recorder.polls, walked == 0 ? 1u : perft(pos, walked));
}

// Divided by the root moves: each move's count as the core counts it below that move, in
// generation order, and their sum.
TEST_P(StoppablePerft, DividedByTheRootMoves) {
    const auto [fen, depth] = GetParam();
    if (depth == 0) return;
    Position pos = testing::parse(fen);
    const Position before = pos;
    std::vector<std::pair<Move, u64>> counts;
    const std::optional<u64> total = engine::perft_divide(
        pos, depth, {}, [&](Move m, u64 leaves) { counts.emplace_back(m, leaves); });
    ASSERT_TRUE(total.has_value());
    EXPECT_EQ(*total, perft(pos, depth));
    MoveList moves;
    generate_moves(pos, moves, GenMode::All);
    ASSERT_EQ(counts.size(), moves.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].first, moves[i]);
        make_move(pos, moves[i]);
        EXPECT_EQ(counts[i].second, perft(pos, depth - 1));
        unmake_move(pos);
    }
    testing::expect_same_position(pos, before);
}

TEST_P(StoppablePerft, AStopRequestEndsItWithNoCountAndThePositionUnchanged) {
    const auto [fen, depth] = GetParam();
    Position pos = testing::parse(fen);
    const Position before = pos;
    Recorder recorder;
    // The first poll comes after the walk has made its moves down to the hand-over ply.
    recorder.stop_after_polls = 1;
    EXPECT_EQ(engine::perft(pos, depth, {poll, nullptr, &recorder}), std::nullopt);
    EXPECT_EQ(recorder.polls, 1u);
    testing::expect_same_position(pos, before);
}

}  // namespace
}  // namespace kestrovane
