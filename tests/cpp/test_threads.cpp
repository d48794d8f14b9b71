// Searching on several threads: the helper threads that wait between searches, and the
// shared-table search on them, which must find legal moves and right mates, count every thread's
// nodes, stop at once on every thread, and give way to the single-thread search unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// --- Helper threads ------------------------------------------------------------------------------

TEST(HelperThreads, RunEachJobOnceOnEveryHelper) {
    HelperThreads helpers;
    std::array<std::atomic<int>, 5> runs{};
    for (const std::size_t count : {3u, 0u, 5u}) {
        helpers.resize(count);
        for (std::atomic<int>& r : runs) r = 0;
        for (int round = 0; round < 50; ++round) {
            helpers.start([&](std::size_t helper) { ++runs[helper]; });
            helpers.wait();
        }
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i], i < count ? 50 : 0) << count << " helpers, helper " << i;
    }
}

// Nothing a task captured outlives the wait for it.
TEST(HelperThreads, DropTheTaskOnceEveryHelperRanIt) {
    HelperThreads helpers;
    helpers.resize(2);
    const auto captured = std::make_shared<int>(0);
    helpers.start([held = captured](std::size_t) { (void)held; });
    helpers.wait();
    EXPECT_EQ(captured.use_count(), 1);
}

TEST(HelperThreads, WaitRethrowsAHelpersFailureOnce) {
    HelperThreads helpers;
    helpers.resize(3);
    helpers.start([](std::size_t helper) {
        if (helper == 1) fail("helper failure");
    });
    try {
        helpers.wait();
        ADD_FAILURE() << "no failure reached the caller";
    } catch (const InternalError& error) {
        EXPECT_EQ(error.text, "helper failure");
    }
    std::atomic<int> runs{0};
    helpers.start([&](std::size_t) { ++runs; });
    helpers.wait();
    EXPECT_EQ(runs, 3);
}

// --- The shared-table search ---------------------------------------------------------------------

bool is_legal(const Position& pos, Move m) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    return std::find(list.begin(), list.end(), m) != list.end();
}

// Leaves the engine as every other test expects it: one thread.
class ParallelSearch : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override { ASSERT_EQ(engine::set_threads(GetParam()), GetParam()); }
    void TearDown() override { engine::set_threads(1); }
};

INSTANTIATE_TEST_SUITE_P(Threads, ParallelSearch, ::testing::Values(2, 4));

struct Reports {
    std::vector<IterationReport> seen;  // their lines and variations are gone after the call
    std::vector<Move> last_pv;
};

Verdict record(void* context, const IterationReport& report) {
    auto* reports = static_cast<Reports*>(context);
    reports->seen.push_back(report);
    reports->last_pv = report.pvs[0];
    return Verdict::Continue;
}

TEST_P(ParallelSearch, FindsLegalMovesAndCountsEveryThreadsNodes) {
    for (const char* fen : {KIWIPETE, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}) {
        Position pos = testing::parse(fen);
        const Position before = pos;
        engine::clear_table();
        Reports reports;
        const SearchResult result =
            engine::search(pos, engine::depth_limits(9), {nullptr, record, &reports});
        testing::expect_same_position(pos, before);
        EXPECT_EQ(result.depth, 9) << fen;
        EXPECT_TRUE(is_legal(pos, result.move)) << fen;
        // The main thread reports its iterations; a helper that finishes depth 9 first ends the
        // search, and its line, reported last, is the result.
        ASSERT_FALSE(reports.seen.empty()) << fen;
        for (std::size_t i = 1; i < reports.seen.size(); ++i) {
            EXPECT_GT(reports.seen[i].depth, reports.seen[i - 1].depth) << fen;
            EXPECT_GE(reports.seen[i].nodes, reports.seen[i - 1].nodes) << fen;
        }
        const IterationReport& last = reports.seen.back();
        EXPECT_EQ(last.depth, 9) << fen;
        EXPECT_EQ(last.move, result.move) << fen;
        EXPECT_EQ(last.score, result.score) << fen;
        EXPECT_GE(result.nodes, last.nodes) << fen;
    }
}

// Every thread searches, and the result counts the nodes of them all: with one thread's count
// alone, the sum of the others' would be missing.
TEST_P(ParallelSearch, NodeCountsAreOfEveryThread) {
    Position pos = testing::parse(KIWIPETE);
    engine::clear_table();
    const SearchResult result = engine::search(pos, engine::depth_limits(10));
    const auto engine = lock_engine();
    ASSERT_EQ(engine->workers.size(), GetParam());
    u64 sum = 0;
    for (const auto& worker : engine->workers) {
        EXPECT_GT(worker->nodes.load(), 0u);
        sum += worker->nodes.load();
    }
    EXPECT_EQ(result.nodes, sum);
}

// Holds the main thread at its first clock poll until the search is stopped, which only a helper
// that finishes the last depth does; the main thread's reports end short of that depth.
struct HeldMain {
    const EngineState* state;
    bool held = false;
    std::vector<IterationReport> seen;
    std::vector<Move> last_pv;
};

bool hold_until_stopped(void* context, u64) {
    auto* hold = static_cast<HeldMain*>(context);
    if (hold->held) return false;
    hold->held = true;
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!hold->state->workers.front()->search_stop.load() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
}

Verdict record_held(void* context, const IterationReport& report) {
    auto* hold = static_cast<HeldMain*>(context);
    hold->seen.push_back(report);
    hold->last_pv = report.pvs[0];
    return Verdict::Continue;
}

TEST_P(ParallelSearch, AHelperThatFinishesTheLastDepthFirstGivesTheResult) {
    Position pos = testing::parse(KIWIPETE);
    engine::clear_table();
    HeldMain hold{&*lock_engine(), false, {}, {}};
    const SearchResult result =
        engine::search(pos, engine::depth_limits(7), {hold_until_stopped, record_held, &hold});
    EXPECT_TRUE(hold.held);
    EXPECT_EQ(result.depth, 7);
    EXPECT_TRUE(is_legal(pos, result.move));
    ASSERT_GE(hold.seen.size(), 2u);
    EXPECT_LT(hold.seen.size(), 7u);
    const IterationReport& last = hold.seen.back();
    EXPECT_EQ(last.depth, 7);
    EXPECT_EQ(last.move, result.move);
    EXPECT_EQ(last.score, result.score);
    EXPECT_LT(hold.seen[hold.seen.size() - 2].depth, 6);
    // The helper's line is reported with its variation, whose second move is the ponder move.
    ASSERT_GE(hold.last_pv.size(), 2u);
    EXPECT_EQ(hold.last_pv[0], result.move);
    Position after = pos;
    make_move(after, result.move);
    EXPECT_TRUE(is_legal(after, hold.last_pv[1]));
}

// MultiPV lines are the main thread's: no helper ends that search or replaces its lines.
TEST_P(ParallelSearch, ALineSearchIsTheMainThreadsOwn) {
    Position pos = testing::parse(KIWIPETE);
    engine::clear_table();
    Reports reports;
    const SearchResult result = engine::search(pos, engine::depth_limits(7),
                                               {nullptr, record, &reports}, {{}, 3});
    EXPECT_EQ(result.depth, 7);
    ASSERT_EQ(reports.seen.size(), 7u);
    for (std::size_t i = 0; i < reports.seen.size(); ++i)
        EXPECT_EQ(reports.seen[i].depth, static_cast<i32>(i + 1));
    EXPECT_EQ(reports.seen.back().move, result.move);
}

struct MateCase {
    const char* fen;
    const char* move;
    i32 score;
};

// Whatever a helper wrote into the table meanwhile, a mate is found and scored exactly.
TEST_P(ParallelSearch, ScoresMatesExactly) {
    for (const MateCase& c :
         {MateCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", MATE_SCORE - 1},
          MateCase{"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "f3f7",
                   MATE_SCORE - 1},
          MateCase{"k7/8/2K5/8/8/8/8/1Q6 w - - 0 1", "b1b7", MATE_SCORE - 1},
          MateCase{"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", "f6f7", MATE_SCORE - 3}}) {
        Position pos = testing::parse(c.fen);
        engine::clear_table();
        const SearchResult result = engine::search(pos, engine::depth_limits(10));
        EXPECT_EQ(move_to_uci(result.move), c.move) << c.fen;
        EXPECT_EQ(result.score, c.score) << c.fen;
    }
}

struct StopAfter {
    std::atomic<u64> polls{0};
    u64 limit;
};

bool stop_after(void* context, u64) {
    auto* stop = static_cast<StopAfter*>(context);
    return ++stop->polls >= stop->limit;
}

// A stop seen by the main thread ends the helpers' searches too: the call returns, no thread
// counts a node after it, and the next search runs normally.
TEST_P(ParallelSearch, AStopEndsEveryThread) {
    Position pos = testing::parse(KIWIPETE);
    StopAfter stop{.limit = 20};
    const SearchResult stopped =
        engine::search(pos, engine::depth_limits(engine::MAX_DEPTH), {stop_after, nullptr, &stop});
    EXPECT_EQ(stop.polls, 20u);
    EXPECT_TRUE(is_legal(pos, stopped.move));
    const u64 at_return = lock_engine()->nodes();
    EXPECT_EQ(at_return, stopped.nodes);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lock_engine()->nodes(), at_return);
    const SearchResult next = engine::search(pos, engine::depth_limits(4));
    EXPECT_EQ(next.depth, 4);
}

// After any number of threads, one thread searches exactly as it always has.
TEST(ThreadCount, BackToOneThreadIsDeterministicAgain) {
    Position pos = testing::parse(KIWIPETE);
    engine::clear_table();
    const SearchResult single = engine::search(pos, engine::depth_limits(8));
    for (const std::size_t threads : {3u, 64u, 1u}) {
        ASSERT_EQ(engine::set_threads(threads), threads);
        engine::clear_table();
        engine::search(pos, engine::depth_limits(5));
    }
    EXPECT_EQ(engine::set_threads(0), 1u);
    engine::clear_table();
    const SearchResult again = engine::search(pos, engine::depth_limits(8));
    EXPECT_EQ(again.nodes, single.nodes);
    EXPECT_EQ(again.move, single.move);
    EXPECT_EQ(again.score, single.score);
}

}  // namespace
}  // namespace kestrovane
