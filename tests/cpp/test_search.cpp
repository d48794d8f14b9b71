// The search: aspiration windows, the node tick and the stop flag, the driver's results, draws,
// mate scores and the quiescence search's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "eval.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "search.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::expect_same_position;
using testing::parse;

constexpr u64 NO_LIMIT = std::numeric_limits<u64>::max();
const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

SearchLimits depth_limit(i32 depth) { return {NO_LIMIT, NO_LIMIT, NO_LIMIT, depth}; }

// Per-search fields as a search start leaves them, for calling the node functions directly.
void prepare(EngineState& state) {
    state.start = Clock::now();
    state.deadline = Clock::time_point::max();
    state.max_nodes = NO_LIMIT;
    state.main().start_search();
}

bool is_legal(const Position& pos, Move m) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    return std::find(list.begin(), list.end(), m) != list.end();
}

// --- Aspiration windows -------------------------------------------------------------------

struct AspirationCase {
    const char* name;
    i32 depth;
    i32 previous;
    std::vector<i32> results;                // scores returned by successive searches
    std::vector<AspirationWindow> windows;  // the window each of those searches used
};

class AspirationTest : public ::testing::TestWithParam<AspirationCase> {};

TEST_P(AspirationTest, WindowSequence) {
    const AspirationCase& c = GetParam();
    ASSERT_EQ(c.results.size(), c.windows.size());
    AspirationWindow window =
        initial_window(c.depth, c.previous, CLASSICAL_SEARCH.aspiration_delta);
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        EXPECT_EQ(window, c.windows[i]) << "search " << i;
        const bool again = widen_window(window, c.results[i]);
        EXPECT_EQ(again, i + 1 < c.results.size()) << "search " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AspirationTest,
    ::testing::Values(
        AspirationCase{"FullWindowUpToDepth3", 3, 100, {-500}, {{-30001, 30001, 25}}},
        AspirationCase{"Depth1FullWindow", 1, 0, {29999}, {{-30001, 30001, 25}}},
        AspirationCase{"NarrowFromDepth4", 4, 100, {110}, {{75, 125, 25}}},
        AspirationCase{"FailLowTwice",
                       4,
                       100,
                       {60, 20, -5},
                       {{75, 125, 25}, {35, 100, 50}, {-30, 67, 100}}},
        AspirationCase{"FailHigh", 4, 100, {140, 150}, {{75, 125, 25}, {75, 165, 50}}},
        AspirationCase{"FailHighThenLowTruncatesTowardZero",
                       6,
                       -100,
                       {-73, -130, -100},
                       {{-125, -75, 25}, {-125, -48, 50}, {-180, -86, 100}}},
        AspirationCase{"MateScoreCapsBeta", 4, 29995, {29995}, {{29970, 30001, 25}}},
        AspirationCase{"MatedScoreClampsAlpha", 5, -29990, {-29990}, {{-30001, -29965, 25}}},
        AspirationCase{"FailLowIntoMatedRange",
                       7,
                       0,
                       {-29990, -29990},
                       {{-25, 25, 25}, {-30001, 0, 50}}},
        AspirationCase{"FailHighIntoMateRange",
                       7,
                       0,
                       {29990, 29990},
                       {{-25, 25, 25}, {-25, 30001, 50}}},
        // A tablebase result opens its side of the window at once.
        AspirationCase{"FailHighIntoTablebaseWin",
                       7,
                       40,
                       {19995, 19995},
                       {{15, 65, 25}, {15, 30001, 25}}},
        AspirationCase{"FailLowIntoTablebaseLoss",
                       7,
                       19995,
                       {-19996, -19996},
                       {{19970, 20020, 25}, {-30001, 20020, 25}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Node tick and stop flag -----------------------------------------------------------------

class SearchTest : public ::testing::Test {
protected:
    // The searches here are classical and called without the facade, which would empty the
    // table and the evaluation caches after another test's search by the network.
    SearchTest() : engine(lock_engine()), state(*engine), worker(state.main()) {
        state.use_evaluation({Evaluation::Classical, 0});
        state.tt.clear();
        prepare(state);
    }

    u64 nodes() const { return worker.nodes.load(); }

    EngineGuard engine;
    EngineState& state;
    Worker& worker;
};

TEST_F(SearchTest, TickReadsTheClockEvery2048NodesAndStopsUncounted) {
    state.deadline = state.start;
    for (int i = 1; i < 2048; ++i) {
        ASSERT_FALSE(tick_node(worker));
        ASSERT_FALSE(worker.search_stop) << "node " << i;
    }
    EXPECT_FALSE(tick_node(worker));  // the 2048th node polls, sets the flag and still runs
    EXPECT_TRUE(worker.search_stop);
    EXPECT_EQ(nodes(), 2048u);
    EXPECT_TRUE(tick_node(worker));
    EXPECT_EQ(nodes(), 2048u);
}

TEST_F(SearchTest, TickDoesNotStopBeforeTheCap) {
    state.deadline = later_by(state.start, 60'000);
    for (int i = 0; i < 3 * 2048; ++i) ASSERT_FALSE(tick_node(worker));
    EXPECT_EQ(nodes(), 3u * 2048u);
}

TEST_F(SearchTest, StoppedNodesReturnZeroUncounted) {
    Position pos = parse(KIWIPETE);
    worker.search_stop = true;
    EXPECT_EQ(pvs(worker, pos, 5, 0, -INFINITE_SCORE, INFINITE_SCORE), 0);
    EXPECT_EQ(quiescence(worker, pos, 3, -INFINITE_SCORE, INFINITE_SCORE), 0);
    EXPECT_EQ(nodes(), 0u);
    EXPECT_FALSE(state.tt.probe(pos.hash));
}

struct InterruptCase {
    const char* fen;
    std::vector<std::string> moves;
};

class InterruptTest : public SearchTest, public ::testing::WithParamInterface<InterruptCase> {};

// A hard cap of 0 stops the search at its 2048th node, wherever that falls in the tree.
TEST_P(InterruptTest, StopsAtTheFirstPollAndRestoresThePosition) {
    Position pos = parse(GetParam().fen);
    for (const std::string& text : GetParam().moves) make_move(pos, move_from_uci(pos, text));
    const Position before = pos;
    const SearchResult result = iterative_deepening(state, pos, {NO_LIMIT, 0, NO_LIMIT, 60});
    expect_same_position(pos, before);
    EXPECT_EQ(result.nodes, 2048u);
    EXPECT_GE(result.depth, 1);
    EXPECT_LT(result.depth, 60);
    EXPECT_TRUE(is_legal(pos, result.move));

    // The interrupted iteration reports the score of the one before it.
    state.tt.clear();
    const i32 finished = result.depth - 1;
    if (finished >= 1) {
        const SearchResult full = iterative_deepening(state, pos, depth_limit(finished));
        EXPECT_EQ(result.score, full.score);
        EXPECT_EQ(result.move, full.move);
    } else {
        EXPECT_EQ(result.score, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, InterruptTest,
    ::testing::Values(InterruptCase{KIWIPETE, {}},
                      InterruptCase{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                    {"e2e4", "e7e5", "g1f3", "b8c6"}},
                      InterruptCase{"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {}}));

// --- Driver results ------------------------------------------------------------------------

TEST_F(SearchTest, RootWithoutMovesReportsNothing) {
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        Position pos = parse(fen);
        const SearchResult r = iterative_deepening(state, pos, depth_limit(5));
        EXPECT_EQ(r.move, NO_MOVE) << fen;
        EXPECT_EQ(r.score, 0) << fen;
        EXPECT_EQ(r.depth, 0) << fen;
        EXPECT_EQ(r.nodes, 0u) << fen;
    }
}

struct MateCase {
    const char* fen;
    const char* mate;
    i32 depth;
};

class MateInOneTest : public SearchTest, public ::testing::WithParamInterface<MateCase> {};

TEST_P(MateInOneTest, Scores29999WithTheMatingMove) {
    Position pos = parse(GetParam().fen);
    const SearchResult r = iterative_deepening(state, pos, depth_limit(GetParam().depth));
    EXPECT_EQ(r.score, MATE_SCORE - 1);
    EXPECT_EQ(move_to_uci(r.move), GetParam().mate);
    EXPECT_EQ(r.depth, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MateInOneTest,
    ::testing::Values(MateCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 1},
                      MateCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 4},
                      MateCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 7},
                      MateCase{"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", 2},
                      MateCase{"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", 5},
                      MateCase{"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
                               "f3f7", 3}));

TEST_F(SearchTest, SameResultAfterClearingTheTable) {
    Position pos = parse(KIWIPETE);
    const SearchResult first = iterative_deepening(state, pos, depth_limit(6));
    state.tt.clear();
    const SearchResult second = iterative_deepening(state, pos, depth_limit(6));
    EXPECT_EQ(first.nodes, second.nodes);
    EXPECT_EQ(first.score, second.score);
    EXPECT_EQ(first.move, second.move);
    EXPECT_EQ(second.depth, 6);
}

TEST_F(SearchTest, NodeLimitEndsAfterTheIteration) {
    Position pos = parse(KIWIPETE);
    const SearchResult r = iterative_deepening(state, pos, {NO_LIMIT, NO_LIMIT, 1, 30});
    EXPECT_EQ(r.depth, 1);
    EXPECT_TRUE(is_legal(pos, r.move));
}

// A move in the root's slot that is not a move of the root (a hash collision) must never be
// played: a search stopped during depth 1 falls back to the first generated move instead.
TEST_F(SearchTest, ForeignMoveInTheRootSlotIsNotPlayed) {
    // Twelve queens: the captures make depth 1 far longer than 2048 nodes.
    Position pos = parse("1k6/8/1qqqqqq1/8/1QQQQQQ1/8/8/6K1 w - - 0 1");
    const Move foreign{Square::A3, Square::H6, MoveFlag::Quiet};
    ASSERT_FALSE(is_legal(pos, foreign));
    // A zero cap interrupts depth 1.
    state.tt.store(pos.hash, foreign, 0, 100, Bound::Exact, 0);
    const SearchResult r = iterative_deepening(state, pos, {0, 0, NO_LIMIT, 60});
    ASSERT_EQ(r.depth, 1);
    ASSERT_EQ(r.nodes, 2048u);
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    EXPECT_EQ(r.move, list[0]);
}

// --- Draws and the ply limit in the main search -------------------------------------------------

TEST_F(SearchTest, FiftyMoveRuleOutranksMateAwayFromTheRoot) {
    const char* mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 99 3";
    Position pos = parse(mated);
    EXPECT_EQ(pvs(worker, pos, 2, 1, -INFINITE_SCORE, INFINITE_SCORE), 1 - MATE_SCORE);
    EXPECT_EQ(pvs(worker, pos, 2, 6, -INFINITE_SCORE, INFINITE_SCORE), 6 - MATE_SCORE);
    pos.halfmove_clock = 100;
    EXPECT_EQ(pvs(worker, pos, 2, 1, -INFINITE_SCORE, INFINITE_SCORE), 0);
    EXPECT_EQ(pvs(worker, pos, 2, 0, -INFINITE_SCORE, INFINITE_SCORE), -MATE_SCORE);
    // Neither mate nor stalemate goes into the table.
    EXPECT_FALSE(state.tt.probe(pos.hash));
}

TEST_F(SearchTest, RepetitionWithinTheHalfmoveClockIsADraw) {
    // White is a queen up; shuffling the knights repeats the position.
    Position pos = parse("1n2k3/8/8/8/8/8/8/QN2K3 w - - 0 1");
    for (const char* text : {"b1c3", "b8c6", "c3b1", "c6b8"})
        make_move(pos, move_from_uci(pos, text));
    ASSERT_EQ(pos.halfmove_clock, 4);
    EXPECT_EQ(pvs(worker, pos, 2, 1, -INFINITE_SCORE, INFINITE_SCORE), 0);
    EXPECT_GT(pvs(worker, pos, 2, 0, -INFINITE_SCORE, INFINITE_SCORE), 500);
    pos.halfmove_clock = 3;
    EXPECT_GT(pvs(worker, pos, 2, 1, -INFINITE_SCORE, INFINITE_SCORE), 500);
}

struct MaterialCase {
    const char* fen;
    bool draw;
};

class InsufficientMaterialTest : public SearchTest,
                                 public ::testing::WithParamInterface<MaterialCase> {};

TEST_P(InsufficientMaterialTest, DrawnAwayFromTheRoot) {
    Position pos = parse(GetParam().fen);
    const i32 v = pvs(worker, pos, 1, 1, -INFINITE_SCORE, INFINITE_SCORE);
    if (GetParam().draw)
        EXPECT_EQ(v, 0);
    else
        EXPECT_GT(v, 300);
}

INSTANTIATE_TEST_SUITE_P(Positions, InsufficientMaterialTest,
                         ::testing::Values(MaterialCase{"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
                                           MaterialCase{"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true},
                                           MaterialCase{"4k3/8/8/8/8/8/8/4KB2 b - - 0 1", true},
                                           MaterialCase{"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", false},
                                           MaterialCase{"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false}));

TEST_F(SearchTest, PlyLimitReturnsTheStaticEvaluation) {
    // In check, and with moves to search, yet past the ply limit nothing is searched.
    Position pos = parse("4k3/8/8/8/8/8/3q4/4K3 w - - 0 1");
    EXPECT_EQ(pvs(worker, pos, 5, MAX_PLY, -INFINITE_SCORE, INFINITE_SCORE), evaluate(pos));
    EXPECT_EQ(quiescence(worker, pos, MAX_PLY, -INFINITE_SCORE, INFINITE_SCORE), evaluate(pos));
    EXPECT_EQ(nodes(), 2u);
}

// --- Quiescence search ----------------------------------------------------------------------

TEST_F(SearchTest, QuiescenceWithNothingToCaptureStandsPatWhateverTheWindow) {
    Position pos = parse("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const i32 stand = evaluate(pos);
    for (const auto& [alpha, beta] : std::vector<std::pair<i32, i32>>{
             {-INFINITE_SCORE, INFINITE_SCORE}, {stand + 10, stand + 20}, {stand - 20, stand - 10}})
        EXPECT_EQ(quiescence(worker, pos, 1, alpha, beta), stand) << alpha << " " << beta;
}

TEST_F(SearchTest, QuiescenceMatesOnlyInCheck) {
    Position mated = parse("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(quiescence(worker, mated, 4, -INFINITE_SCORE, INFINITE_SCORE), 4 - MATE_SCORE);
    Position stalemated = parse("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(quiescence(worker, stalemated, 4, -INFINITE_SCORE, INFINITE_SCORE),
              evaluate(stalemated));
}

struct ExchangeFilterCase {
    const char* name;
    const char* fen;
    bool searched;  // whether the only tactical move gets a node of its own
};

class ExchangeFilterTest : public SearchTest,
                           public ::testing::WithParamInterface<ExchangeFilterCase> {};

TEST_P(ExchangeFilterTest, LosingCapturesAreSkipped) {
    Position pos = parse(GetParam().fen);
    quiescence(worker, pos, 1, -INFINITE_SCORE, INFINITE_SCORE);
    EXPECT_EQ(nodes() > 1, GetParam().searched) << nodes();
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ExchangeFilterTest,
    ::testing::Values(
        ExchangeFilterCase{"QueenTakesDefendedPawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", false},
        ExchangeFilterCase{"BishopTakesDefendedKnight", "4k3/8/2p5/3n4/8/1B6/8/4K3 w - - 0 1",
                           true},
        ExchangeFilterCase{"KnightTakesLoosePawn", "4k3/8/8/3p4/8/4N3/8/4K3 w - - 0 1", true},
        ExchangeFilterCase{"PromotionOntoAttackedSquare", "r3k3/2P5/8/8/8/8/8/4K3 w - - 0 1",
                           true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrovane
