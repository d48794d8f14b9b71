// Static evaluation: worked examples, each term on a position built to expose it, the
// side-to-move rule, and colour symmetry over positions from random play.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "eval.hpp"
#include "fen.hpp"
#include "mirror.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

using testing::mirror_fen;
using testing::parse;

struct EvalCase {
    const char* name;
    const char* fen;
    i32 expected;
};

void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.name << ": " << c.fen; }

class EvalTest : public ::testing::TestWithParam<EvalCase> {};

// Every case must also hold for its mirror image, which hands each term to the other colour.
TEST_P(EvalTest, ScoresPositionAndItsMirror) {
    const EvalCase& c = GetParam();
    EXPECT_EQ(evaluate(parse(c.fen)), c.expected);
    EXPECT_EQ(evaluate(parse(mirror_fen(c.fen))), c.expected) << mirror_fen(c.fen);
}

std::string case_name(const ::testing::TestParamInfo<EvalCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EvalTest,
    ::testing::Values(
        // Every term cancels; only the tempo bonus remains, whoever is to move.
        EvalCase{"start_white", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 14},
        EvalCase{"start_black", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 14},
        // mg 32 (pawn -15 -> 17) + mobility 28 - 8, eg -20, phase 24: White view 52.
        EvalCase{"after_e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                 -52 + 14},
        EvalCase{"kings_alone", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 14},
        // Phase 0, so the end-game score alone: pawn, e2 square, isolated, passed on rank 2.
        EvalCase{"king_and_pawn", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 14 + 94 + 13 - 12 + 10},
        // Black to move: the White view negated, plus the tempo for Black.
        EvalCase{"king_and_pawn_black_to_move", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1",
                 -(94 + 13 - 12 + 10) + 14}),
    case_name);

// Kings and pawns only: phase 0, the score is the end-game sum plus the tempo. The kings on e1
// and e8 cancel.
INSTANTIATE_TEST_SUITE_P(
    PawnStructureEndgame, EvalTest,
    ::testing::Values(
        // Both passed (own pawns in front do not matter), both isolated, both doubled.
        EvalCase{"doubled", "4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1",
                 14 + 2 * 94 + (13 + 0) - 2 * 12 - 2 * 10 + (10 + 18)},
        EvalCase{"tripled", "4k3/8/8/8/4P3/4P3/4P3/4K3 w - - 0 1",
                 14 + 3 * 94 + (13 + 0 - 7) - 3 * 12 - 3 * 10 + (10 + 18 + 30)},
        EvalCase{"isolated_pair", "4k3/8/8/8/2P1P3/8/8/4K3 w - - 0 1",
                 14 + 2 * 94 + (-3 - 7) - 2 * 12 + 2 * 30},
        EvalCase{"connected_pair", "4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1",
                 14 + 2 * 94 + (-7 - 7) + 2 * 30},
        // An a-pawn and an h-pawn are isolated: the files beside them do not wrap around.
        EvalCase{"edge_files_do_not_wrap", "4k3/8/8/8/8/P7/7P/4K3 w - - 0 1",
                 14 + 2 * 94 + (4 - 7) - 2 * 12 + (18 + 10)},
        EvalCase{"edge_pawns_support_each_other", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1",
                 14 + 2 * 94 + (13 + 8) + 2 * 10},
        // Each pawn stands on a file next to the other, ahead of it: neither is passed.
        EvalCase{"pawns_block_each_other", "4k3/8/3p4/8/4P3/8/8/4K3 w - - 0 1",
                 14 + (94 - 7 - 12) - (94 + 1 - 12)},
        // The pawns have passed each other: White's on its fourth rank, Black's on its sixth.
        EvalCase{"pawns_passed_each_other", "4k3/8/8/8/4P3/3p4/8/4K3 w - - 0 1",
                 14 + (94 - 7 - 12 + 30) - (94 + 67 - 12 + 95)},
        EvalCase{"passed_on_fifth", "4k3/8/8/4P3/8/8/8/4K3 w - - 0 1",
                 14 + 94 - 2 - 12 + 55},
        EvalCase{"passed_on_seventh", "4k3/4P3/8/8/8/8/8/4K3 w - - 0 1",
                 14 + 94 + 147 - 12 + 160}),
    case_name);

// On a symmetric background of phase 24 (queens boxed in by pawns, rooks and kings; each rook
// reaching three squares of its home rank) the score is the mid-game sum plus the tempo.
INSTANTIATE_TEST_SUITE_P(
    MiddleGameTerms, EvalTest,
    ::testing::Values(
        EvalCase{"background_alone", "qr3rkq/pp3ppp/8/8/8/8/PP3PPP/QR3RKQ w - - 0 1", 14},
        // Rook d4: material, square, 14 squares of mobility, open file.
        EvalCase{"rook_open_file", "qr3rkq/pp3ppp/8/8/3R4/8/PP3PPP/QR3RKQ w - - 0 1",
                 14 + 477 - 1 + 2 * 14 + 22},
        // A Black pawn on d6, isolated and passed on its third rank, cuts two squares and
        // leaves the file semi-open.
        EvalCase{"rook_semi_open_file", "qr3rkq/pp3ppp/3p4/8/3R4/8/PP3PPP/QR3RKQ w - - 0 1",
                 14 + 477 - 1 + 2 * 12 + 10 - (82 - 10 - 12 + 10)},
        // A White pawn on d3, isolated and passed on its third rank, cuts three squares and
        // closes the file.
        EvalCase{"rook_closed_file", "qr3rkq/pp3ppp/8/8/3R4/3P4/PP3PPP/QR3RKQ w - - 0 1",
                 14 + 477 - 1 + 2 * 11 + (82 - 10 - 12 + 10)},
        // Pawns d4 and d5: doubled, isolated and passed, with the mid-game values.
        EvalCase{"pawns_middle_game", "qr3rkq/pp3ppp/8/3P4/3P4/8/PP3PPP/QR3RKQ w - - 0 1",
                 14 + 2 * 82 + (12 + 21) - 2 * 12 - 2 * 5 + (15 + 30)},
        // Pawns d6 and e7, beside each other, passed on their sixth and seventh ranks.
        EvalCase{"pawns_far_advanced", "qr3rkq/pp2Pppp/3P4/8/8/8/PP3PPP/QR3RKQ w - - 0 1",
                 14 + 2 * 82 + (31 + 68) + (55 + 90)},
        // Bishops d2 and e3, both on dark squares, reach 5 and 7 squares.
        EvalCase{"bishop_pair_same_colour", "qr3rkq/pp3ppp/8/8/8/4B3/PP1B1PPP/QR3RKQ w - - 0 1",
                 14 + 2 * 365 + (0 + 14) + 2 * 12 + 25}),
    case_name);

// Black's corner: queens a8, b8 and h8 boxed in by five pawns and the king on g8, the pawns all
// passed for want of White pawns, the b8 queen reaching c8 to f8. Against it three White queens
// (phase 24 again) and the White king on a1.
constexpr i32 BLACK_CORNER =
    3 * 1025 + (-1 - 18 - 50) + 5 * 82 + (-35 - 1 - 20 + 38 - 22) + 5 * 5 + 2 * 4 + 24;
constexpr i32 WHITE_KING_A1 = -15;

INSTANTIATE_TEST_SUITE_P(
    KingAttack, EvalTest,
    ::testing::Values(
        // Queens f5, g5 and h5 reach 51 squares, 6 of them in the king zone: 30 units.
        EvalCase{"below_cap", "qq4kq/ppp3pp/8/5QQQ/8/8/8/K7 w - - 0 1",
                 14 + WHITE_KING_A1 - BLACK_CORNER + 3 * 1025 + (17 - 2 + 1) + 2 * 51 +
                     30 * 30 * 3 / 8},
        // Queens f6, g6 and h6 reach 48 squares, 8 of them in the zone: 40 units, danger 600.
        EvalCase{"at_cap", "qq4kq/ppp3pp/5QQQ/8/8/8/8/K7 w - - 0 1",
                 14 + WHITE_KING_A1 - BLACK_CORNER + 3 * 1025 + (56 + 47 + 57) + 2 * 48 + 600},
        // A knight on h5 hits g7 as well: 42 units, and still 600. With it the pieces reach 45
        // squares, and the phase stays capped at 24.
        EvalCase{"above_cap", "qq4kq/ppp3pp/5QQQ/7N/8/8/8/K7 w - - 0 1",
                 14 + WHITE_KING_A1 - BLACK_CORNER + 3 * 1025 + 337 + (56 + 47 + 57 + 22) +
                     2 * 45 + 600},
        // Black to move, in check. Knight h6 hits f7 and g8, bishop d4 g7, rook f1 (open file)
        // f7 and f8, queen c4 f7 and g8, queen h4 nothing: 2 * 2 + 2 + 3 * 2 + 5 * 2 = 22 units,
        // the king's own square counting for each checking piece. Together they reach 60 squares.
        EvalCase{"every_attacker_kind", "qq4kq/ppp3pp/7N/8/2QB3Q/8/8/K4R2 b - - 0 1",
                 -(WHITE_KING_A1 - BLACK_CORNER + 2 * 1025 + 477 + 365 + 337 +
                   (44 + 26 - 9 - 3 + 7) + 2 * 60 + 22 + 22 * 22 * 3 / 8) +
                     14}),
    case_name);

// Phase 2, Black's bishop pair c8 and e6 (mg 781, eg 609 for Black): White's view is
// -(781 * 2 + 609 * 22) / 24 = -14960 / 24, which truncates to -623, not -624.
INSTANTIATE_TEST_SUITE_P(
    Taper, EvalTest,
    ::testing::Values(EvalCase{"truncates_toward_zero", "2b1k3/8/4b3/8/8/8/8/4K3 w - - 0 1",
                               14 - 623}),
    case_name);

class RandomPlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { positions = testing::random_game_positions(48, 160, 20240611); }
    static inline std::vector<Position> positions;
};

TEST_F(RandomPlayTest, MirroredPositionScoresAlike) {
    ASSERT_GT(positions.size(), 4000u);
    for (const Position& pos : positions) {
        const std::string mirrored = mirror_fen(to_fen(pos));
        ASSERT_EQ(evaluate(pos), evaluate(parse(mirrored))) << to_fen(pos);
    }
}

// Whichever side is to move gets the tempo, so the two views of one board sum to 28.
TEST_F(RandomPlayTest, BlackViewIsNegatedWhiteViewPlusTempo) {
    for (const Position& pos : positions) {
        Position white = pos, black = pos;
        white.side_to_move = Color::White;
        black.side_to_move = Color::Black;
        ASSERT_EQ(evaluate(white) + evaluate(black), 2 * 14) << to_fen(pos);
    }
}

}  // namespace
}  // namespace kestrovane
