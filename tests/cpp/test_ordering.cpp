// Move ordering: the scores of TT moves, captures, killers and history; the sort and its
// stability; history bonus, malus and halving; killer updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "search.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::parse;

MoveList legal(const Position& pos) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    return list;
}

std::vector<Move> as_vector(const MoveList& list) { return {list.begin(), list.end()}; }

i32& history_of(HistoryTable& history, Color side, Move m) {
    return history[idx(side)][idx(m.from())][idx(m.to())];
}

// Tables are big for the stack of a test thread; zeroed on construction.
struct Tables {
    KillerTable killers{};
    HistoryTable history{};
};

struct ScoreCase {
    const char* name;
    const char* fen;
    Move move;
    Move tt_move;
    Move killer1;
    Move killer2;
    i32 history;  // value of the move's history entry
    i32 expected;
};

class MoveScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(MoveScoreTest, Scores) {
    const ScoreCase& c = GetParam();
    const Position pos = parse(c.fen);
    auto tables = std::make_unique<Tables>();
    history_of(tables->history, pos.side_to_move, c.move) = c.history;
    EXPECT_EQ(move_order_score(pos, c.move, c.tt_move, c.killer1, c.killer2, tables->history),
              c.expected);
}

const char* const PAWN_TAKES_QUEEN = "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1";
const char* const KING_TAKES_PAWN = "4k3/8/8/8/8/8/3p4/4K3 w - - 0 1";
const char* const EN_PASSANT = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
const char* const PROMOTIONS = "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
const Move EXD5{Square::E4, Square::D5, MoveFlag::Capture};
const Move KXD2{Square::E1, Square::D2, MoveFlag::Capture};
const Move EXD6{Square::E5, Square::D6, MoveFlag::EnPassant};
const Move A8Q{Square::A7, Square::A8, MoveFlag::PromoQueen};
const Move AXB8Q{Square::A7, Square::B8, MoveFlag::PromoCaptureQueen};
const Move KE2{Square::E1, Square::E2, MoveFlag::Quiet};

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveScoreTest,
    ::testing::Values(
        ScoreCase{"PawnTakesQueen", PAWN_TAKES_QUEEN, EXD5, NO_MOVE, NO_MOVE, NO_MOVE, 0, 100064},
        ScoreCase{"KingTakesPawn", KING_TAKES_PAWN, KXD2, NO_MOVE, NO_MOVE, NO_MOVE, 0, 99995},
        ScoreCase{"EnPassantCountsAsPawnVictim", EN_PASSANT, EXD6, NO_MOVE, NO_MOVE, NO_MOVE, 0,
                  100000},
        ScoreCase{"PromotionCaptureIsACapture", PROMOTIONS, AXB8Q, NO_MOVE, NO_MOVE, NO_MOVE, 0,
                  100048},
        ScoreCase{"TtMoveCapture", PAWN_TAKES_QUEEN, EXD5, EXD5, NO_MOVE, NO_MOVE, 0, 1000000},
        ScoreCase{"TtMoveQuietPromotion", PROMOTIONS, A8Q, A8Q, A8Q, NO_MOVE, 5, 1000000},
        ScoreCase{"CaptureIgnoresKillers", PAWN_TAKES_QUEEN, EXD5, NO_MOVE, EXD5, NO_MOVE, 0,
                  100064},
        ScoreCase{"QuietPromotionAsKiller1", PROMOTIONS, A8Q, NO_MOVE, A8Q, KE2, 500, 90000},
        ScoreCase{"QuietMoveAsKiller2", PROMOTIONS, KE2, NO_MOVE, A8Q, KE2, 500, 80000},
        ScoreCase{"QuietPromotionByHistory", PROMOTIONS, A8Q, NO_MOVE, KE2, NO_MOVE, -321, -321},
        ScoreCase{"NoMoveAsTtMoveRaisesNothing", PROMOTIONS, KE2, NO_MOVE, NO_MOVE, NO_MOVE, 0,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that the list is the original moves sorted by score, highest first, and (for short
// lists) that equal scores kept their generation order.
void expect_ordered(const Position& pos, const std::vector<Move>& generated,
                    const MoveList& ordered, Move tt_move, Move k1, Move k2,
                    const HistoryTable& history) {
    ASSERT_EQ(ordered.size(), generated.size());
    EXPECT_TRUE(std::is_permutation(ordered.begin(), ordered.end(), generated.begin()));
    for (u32 i = 1; i < ordered.size(); ++i) {
        const i32 before = move_order_score(pos, ordered[i - 1], tt_move, k1, k2, history);
        const i32 after = move_order_score(pos, ordered[i], tt_move, k1, k2, history);
        ASSERT_GE(before, after) << "at index " << i;
        if (generated.size() <= 20 && before == after) {
            const auto a = std::find(generated.begin(), generated.end(), ordered[i - 1]);
            const auto b = std::find(generated.begin(), generated.end(), ordered[i]);
            EXPECT_LT(a, b) << "equal scores out of generation order at index " << i;
        }
    }
}

// The lazily sorted order of the searches must be the full sort of the scored generation list
// move for move: stable for short lists, the library's unstable sort for long ones, whose
// permutation of equal scores the bench signature depends on. A unique best (TT move, one
// capture, one high history) is handed out before the sort, ties for the best are not.
struct LazyOrderCase {
    const char* name;
    const char* fen;
    bool tt_move;         // the 8th generated move as TT move
    i32 history_spread;   // history values drawn from [0, spread); 0 leaves many ties
    i32 history_top;      // a history value given to the 3rd generated move
};

const char* const SHORT_LIST = "4k3/P7/8/3q4/n3P3/8/8/R3K3 w - - 0 1";
const char* const LONG_LIST =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const char* const QUIET_LONG_LIST = "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 2";

class LazyOrderTest : public ::testing::TestWithParam<LazyOrderCase> {};

TEST_P(LazyOrderTest, EqualsOrderMoves) {
    const LazyOrderCase& c = GetParam();
    const Position pos = parse(c.fen);
    auto tables = std::make_unique<Tables>();
    std::mt19937 rng(11);
    MoveList list = legal(pos);
    ASSERT_GT(list.size(), 8u);
    // Every list but the short one takes the unstable sort of long lists.
    ASSERT_EQ(list.size() > 20, c.fen != SHORT_LIST) << list.size();
    if (c.history_spread > 0)
        for (const Move m : list)
            history_of(tables->history, pos.side_to_move, m) =
                static_cast<i32>(rng() % static_cast<u32>(c.history_spread));
    if (c.history_top != 0) history_of(tables->history, pos.side_to_move, list[2]) = c.history_top;
    tables->killers[1] = {list[5], list[6]};
    const Move tt_move = c.tt_move ? list[7] : NO_MOVE;

    struct Scored {
        i32 score;
        Move move;
    };
    std::vector<Scored> expected;
    for (const Move m : list) {
        const i32 score = move_order_score(pos, m, tt_move, list[5], list[6], tables->history);
        expected.push_back({score, m});
    }
    const auto higher = [](const Scored& a, const Scored& b) { return a.score > b.score; };
    if (list.size() <= 20)
        std::stable_sort(expected.begin(), expected.end(), higher);
    else
        std::sort(expected.begin(), expected.end(), higher);

    OrderedMoves lazy(pos, list, tt_move, 1, tables->killers, tables->history);
    ASSERT_EQ(lazy.size(), list.size());
    for (u32 i = 0; i < list.size(); ++i) EXPECT_EQ(lazy[i], expected[i].move) << "at index " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LazyOrderTest,
    ::testing::Values(LazyOrderCase{"ShortTtMove", SHORT_LIST, true, 0, 0},
                      LazyOrderCase{"ShortTies", SHORT_LIST, false, 0, 0},
                      LazyOrderCase{"ShortHistory", SHORT_LIST, false, 50, 0},
                      LazyOrderCase{"LongTtMove", LONG_LIST, true, 200, 0},
                      LazyOrderCase{"LongCapturesTie", LONG_LIST, false, 0, 0},
                      LazyOrderCase{"LongHistoryAboveTtMove", LONG_LIST, true, 3, HISTORY_LIMIT},
                      LazyOrderCase{"QuietTies", QUIET_LONG_LIST, false, 0, 0},
                      LazyOrderCase{"QuietTopHistory", QUIET_LONG_LIST, false, 4, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderMoves, EqualScoresKeepGenerationOrderInShortLists) {
    const Position pos = parse("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    auto tables = std::make_unique<Tables>();
    MoveList list = legal(pos);
    ASSERT_EQ(list.size(), 20u);
    const std::vector<Move> generated = as_vector(list);
    order_moves(pos, list, NO_MOVE, 0, tables->killers, tables->history);
    EXPECT_EQ(as_vector(list), generated);
}

TEST(OrderMoves, ShortListByEveryKindOfScore) {
    // 15 moves: two captures, a quiet promotion, king, rook and pawn moves.
    const Position pos = parse("4k3/P7/8/3q4/n3P3/8/8/R3K3 w - - 0 1");
    auto tables = std::make_unique<Tables>();
    MoveList list = legal(pos);
    ASSERT_LE(list.size(), 20u);
    const std::vector<Move> generated = as_vector(list);
    const Move tt_move{Square::A1, Square::A3, MoveFlag::Quiet};
    const Move rook_takes_knight{Square::A1, Square::A4, MoveFlag::Capture};
    const Move k1{Square::E1, Square::F1, MoveFlag::Quiet};
    const Move k2 = A8Q;
    const Move liked{Square::A1, Square::D1, MoveFlag::Quiet};
    const Move disliked{Square::A1, Square::A2, MoveFlag::Quiet};
    tables->killers[3] = {k1, k2};
    history_of(tables->history, Color::White, liked) = 700;
    history_of(tables->history, Color::White, disliked) = -40;
    order_moves(pos, list, tt_move, 3, tables->killers, tables->history);
    expect_ordered(pos, generated, list, tt_move, k1, k2, tables->history);
    const std::vector<Move> head{tt_move, EXD5, rook_takes_knight, k1, k2, liked};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), list.begin()));
    EXPECT_EQ(list.moves[list.size() - 1], disliked);
}

TEST(OrderMoves, LongListIsSortedByScore) {
    const Position pos =
        parse("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    auto tables = std::make_unique<Tables>();
    MoveList list = legal(pos);
    ASSERT_GT(list.size(), 20u);
    const std::vector<Move> generated = as_vector(list);
    for (u32 i = 0; i < list.size(); ++i)
        if (!list[i].is_capture())
            history_of(tables->history, Color::White, list[i]) = static_cast<i32>(i % 5) * 100;
    order_moves(pos, list, generated[7], 0, tables->killers, tables->history);
    expect_ordered(pos, generated, list, generated[7], NO_MOVE, NO_MOVE, tables->history);
    EXPECT_EQ(list[0], generated[7]);
}

TEST(OrderMoves, HistoryAboveEveryCaptureComesFirst) {
    const Position pos = parse(PAWN_TAKES_QUEEN);
    auto tables = std::make_unique<Tables>();
    MoveList list = legal(pos);
    history_of(tables->history, Color::White, KE2) = 100065;
    order_moves(pos, list, NO_MOVE, 0, tables->killers, tables->history);
    EXPECT_EQ(list[0], KE2);
    EXPECT_EQ(list[1], EXD5);
}

TEST(OrderMoves, NoKillersBeyondPly127) {
    const Position pos = parse(PROMOTIONS);
    auto tables = std::make_unique<Tables>();
    MoveList list = legal(pos);
    const std::vector<Move> generated = as_vector(list);
    // The last quiet move is killer 1 of every ply the table has; beyond them it scores nothing.
    const Move last_quiet = *std::find_if(generated.rbegin(), generated.rend(),
                                          [](Move m) { return !m.is_capture(); });
    for (auto& row : tables->killers) row = {last_quiet, NO_MOVE};
    order_moves(pos, list, NO_MOVE, 128, tables->killers, tables->history);
    expect_ordered(pos, generated, list, NO_MOVE, NO_MOVE, NO_MOVE, tables->history);
    order_moves(pos, list, NO_MOVE, 127, tables->killers, tables->history);
    EXPECT_EQ(list[4], last_quiet);  // after the four promotion captures
}

TEST(UpdateHistory, AddsDepthSquared) {
    auto tables = std::make_unique<Tables>();
    update_history(tables->history, Color::Black, KE2, 5);
    update_history(tables->history, Color::Black, KE2, 3);
    EXPECT_EQ(history_of(tables->history, Color::Black, KE2), 34);
    EXPECT_EQ(history_of(tables->history, Color::White, KE2), 0);
}

TEST(UpdateHistory, HalvesTheWholeTableAboveTheLimit) {
    auto tables = std::make_unique<Tables>();
    HistoryTable& h = tables->history;
    h[0][1][2] = 1048570;
    h[0][5][6] = -5;
    h[1][7][8] = 7;
    h[1][9][10] = -7;
    h[1][63][63] = 1048576;
    update_history(h, Color::White, Move{Square(1), Square(2), MoveFlag::Quiet}, 3);
    EXPECT_EQ(h[0][1][2], 524289);
    EXPECT_EQ(h[0][5][6], -2);
    EXPECT_EQ(h[1][7][8], 3);
    EXPECT_EQ(h[1][9][10], -3);
    EXPECT_EQ(h[1][63][63], 524288);
}

TEST(UpdateHistory, ReachingTheLimitExactlyDoesNotHalve) {
    auto tables = std::make_unique<Tables>();
    HistoryTable& h = tables->history;
    h[1][1][2] = HISTORY_LIMIT - 4;
    h[0][3][3] = 99;
    update_history(h, Color::Black, Move{Square(1), Square(2), MoveFlag::Quiet}, 2);
    EXPECT_EQ(h[1][1][2], HISTORY_LIMIT);
    EXPECT_EQ(h[0][3][3], 99);
}

TEST(RewardCutoff, KillerRowUpdates) {
    auto tables = std::make_unique<Tables>();
    KillerTable& k = tables->killers;
    const Move a{Square::A2, Square::A3, MoveFlag::Quiet};
    const Move b{Square::B2, Square::B3, MoveFlag::Quiet};
    const Move c{Square::C2, Square::C3, MoveFlag::Quiet};
    reward_cutoff(k, tables->history, Color::White, 4, a, 1, {});
    EXPECT_EQ(k[4][0], a);
    EXPECT_EQ(k[4][1], NO_MOVE);
    reward_cutoff(k, tables->history, Color::White, 4, b, 1, {});
    EXPECT_EQ(k[4][0], b);
    EXPECT_EQ(k[4][1], a);
    // Already newest: the row stays.
    reward_cutoff(k, tables->history, Color::White, 4, b, 1, {});
    EXPECT_EQ(k[4][0], b);
    EXPECT_EQ(k[4][1], a);
    // The older killer cuts again: the two swap.
    reward_cutoff(k, tables->history, Color::White, 4, a, 1, {});
    EXPECT_EQ(k[4][0], a);
    EXPECT_EQ(k[4][1], b);
    reward_cutoff(k, tables->history, Color::White, 4, c, 1, {});
    EXPECT_EQ(k[4][0], c);
    EXPECT_EQ(k[4][1], a);
    EXPECT_EQ(k[3][0], NO_MOVE);
    EXPECT_EQ(k[5][0], NO_MOVE);
}

TEST(RewardCutoff, BonusForTheCutterAndMalusForEarlierQuiets) {
    auto tables = std::make_unique<Tables>();
    HistoryTable& h = tables->history;
    const Move cutter{Square::G8, Square::F6, MoveFlag::Quiet};
    const std::vector<Move> earlier{Move{Square::A7, Square::A6, MoveFlag::Quiet},
                                    Move{Square::B7, Square::B5, MoveFlag::DoublePush}};
    history_of(h, Color::Black, earlier[0]) = 10;
    reward_cutoff(tables->killers, h, Color::Black, 2, cutter, 4, earlier);
    EXPECT_EQ(history_of(h, Color::Black, cutter), 16);
    EXPECT_EQ(history_of(h, Color::Black, earlier[0]), -6);
    EXPECT_EQ(history_of(h, Color::Black, earlier[1]), -16);
    EXPECT_EQ(history_of(h, Color::White, earlier[1]), 0);
    EXPECT_EQ(tables->killers[2][0], cutter);
}

TEST(RewardCutoff, NoKillerRowBeyondPly127ButHistoryStillLearns) {
    auto tables = std::make_unique<Tables>();
    const Move m{Square::A2, Square::A3, MoveFlag::Quiet};
    reward_cutoff(tables->killers, tables->history, Color::White, 128, m, 2, {});
    for (const auto& row : tables->killers) EXPECT_EQ(row[0], NO_MOVE);
    EXPECT_EQ(history_of(tables->history, Color::White, m), 4);
}

}  // namespace
}  // namespace kestrovane
