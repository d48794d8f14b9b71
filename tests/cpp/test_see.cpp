// Static exchange evaluation: the listed exchanges at the quiescence threshold, on each position
// and its mirror image, and agreement with a brute-force search of the exchange on every move of
// positions from random play.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "fen.hpp"
#include "mirror.hpp"
#include "see.hpp"
#include "support.hpp"
#include "tables.hpp"

namespace kestrovane {
namespace {

using testing::mirror_fen;
using testing::mirror_uci;
using testing::parse;

constexpr i32 QS_SEE_THRESHOLD = -20;

struct SeeCase {
    const char* name;
    const char* fen;
    const char* move;
    bool passes;
    i32 threshold = QS_SEE_THRESHOLD;
};

void PrintTo(const SeeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.fen << " " << c.move << " at " << c.threshold;
}

bool passes(const std::string& fen, const std::string& uci, i32 threshold) {
    const Position pos = parse(fen);
    const Move m = move_from_uci(pos, uci);
    if (m == NO_MOVE)
        throw std::runtime_error("no legal move " + uci + " in " + fen);
    return see_at_least(pos, m, threshold);
}

class SeeTest : public ::testing::TestWithParam<SeeCase> {};

TEST_P(SeeTest, PassesOrFailsOnPositionAndMirror) {
    const SeeCase& c = GetParam();
    EXPECT_EQ(passes(c.fen, c.move, c.threshold), c.passes);
    EXPECT_EQ(passes(mirror_fen(c.fen), mirror_uci(c.move), c.threshold), c.passes)
        << mirror_fen(c.fen);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, SeeTest,
    ::testing::Values(
        SeeCase{"pawn_takes_defended_pawn", "4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", true},
        SeeCase{"en_passant", "4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true},
        SeeCase{"king_takes_pawn", "4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", true},
        // Loses at most 10 whatever defends the knight.
        SeeCase{"bishop_takes_defended_knight", "4k3/8/2p5/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5",
                true},
        SeeCase{"rook_takes_rook", "3rk3/8/8/3r4/8/8/8/3RK3 w - - 0 1", "d1d5", true},
        // -220.
        SeeCase{"knight_takes_pawn_defended_by_pawn", "4k3/8/2p5/3p4/8/4N3/8/4K3 w - - 0 1",
                "e3d5", false},
        // -170.
        SeeCase{"rook_takes_bishop_defended_by_pawn", "4k3/8/2p5/3b4/8/8/8/3RK3 w - - 0 1",
                "d1d5", false},
        // Queen for pawn and knight is -480 even with the rook behind.
        SeeCase{"queen_takes_pawn_defended_by_knight", "4k3/2n5/8/3p4/8/8/3Q4/3RK3 w - - 0 1",
                "d2d5", false},
        // -70 even with the second rook behind.
        SeeCase{"queen_takes_rook_defended_by_bishop", "4k3/4b3/8/2r5/8/8/2Q5/2R1K3 w - - 0 1",
                "c2c5", false},
        // +140 if the knight recaptures.
        SeeCase{"rook_takes_knight_bishop_supports", "4k3/4n3/8/3n4/8/8/6B1/3RK3 w - - 0 1",
                "d1d5", true},
        // -180 alone; the queen or rook on e1 bears on e5 once e2 is vacated.
        SeeCase{"rook_xray_alone", "4r1k1/8/8/4n3/8/8/4R3/6K1 w - - 0 1", "e2e5", false},
        SeeCase{"rook_xray_queen_behind", "4r1k1/8/8/4n3/8/8/4R3/4Q1K1 w - - 0 1", "e2e5", true},
        SeeCase{"rook_xray_rook_behind", "4r1k1/8/8/4n3/8/8/4R3/4R1K1 w - - 0 1", "e2e5", true},
        SeeCase{"queen_takes_undefended_pawn", "4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", true},
        // The king may not retake while the rook on f1 still bears on f7: +100. Alone, the king
        // retakes: -400.
        SeeCase{"king_cannot_retake_defended", "6k1/5p2/8/8/8/8/5R2/5RK1 w - - 0 1", "f2f7",
                true},
        SeeCase{"king_retakes", "6k1/5p2/8/8/8/8/5R2/6K1 w - - 0 1", "f2f7", false},
        // Rxn Bxr Rxb Bxr Qxb: 320 - 500 + 330 - 500 + 330 = -20, and ties pass.
        SeeCase{"exactly_minus_twenty", "b3k3/1b6/8/3n4/8/3R4/3R4/3QK3 w - - 0 1", "d3d5",
                true},
        // Beyond the quiescence threshold: en passant clears d5 for the rook on d1, so the rook
        // on h6 does not retake and the capture is worth the whole pawn.
        SeeCase{"en_passant_opens_file", "4k3/8/7r/3pP3/8/8/8/3RK3 w - d6 0 1", "e5d6", true,
                100}),
    [](const ::testing::TestParamInfo<SeeCase>& info) { return std::string(info.param.name); });

constexpr std::array<i32, PIECE_KIND_COUNT> VALUE{100, 320, 330, 500, 900, 0};

// The pieces of `side` attacking `to` through the given occupancy.
Bitboard attackers_of(const Position& pos, Square to, Bitboard occupied, Color side) {
    const auto kind = [&](PieceKind k) { return pos.of(side, k); };
    const Bitboard found =
        (pawn_attacks(~side, to) & kind(PieceKind::Pawn)) |
        (knight_attacks(to) & kind(PieceKind::Knight)) |
        (king_attacks(to) & kind(PieceKind::King)) |
        (bishop_attacks(to, occupied) & (kind(PieceKind::Bishop) | kind(PieceKind::Queen))) |
        (rook_attacks(to, occupied) & (kind(PieceKind::Rook) | kind(PieceKind::Queen)));
    return found & occupied;
}

// What `side` gains from here on, recomputing the attackers from the board at every step: it
// may stop (0) or take the piece worth `on_square` with its least valuable attacker. A king
// takes only when no enemy attacker is left.
i32 exchange_gain(const Position& pos, Square to, Bitboard occupied, Color side, i32 on_square) {
    const Bitboard mine = attackers_of(pos, to, occupied, side);
    for (int k = 0; k < PIECE_KIND_COUNT; ++k) {
        const Bitboard of_kind = mine & pos.pieces[k];
        if (!of_kind)
            continue;
        if (PieceKind(k) == PieceKind::King && attackers_of(pos, to, occupied, ~side))
            return 0;
        const Bitboard after = occupied & ~bb(lowest(of_kind));
        return std::max(0, on_square - exchange_gain(pos, to, after, ~side, VALUE[k]));
    }
    return 0;
}

// The value of the exchange that m starts, the first capture being forced.
i32 exchange_value(const Position& pos, Move m) {
    const Square to = m.to();
    const bool en_passant = m.flag() == MoveFlag::EnPassant;
    const Piece victim = pos.board[idx(to)];
    Bitboard occupied = pos.occupied() & ~bb(m.from()) & ~bb(to);
    if (en_passant)
        occupied &= ~bb(pos.side_to_move == Color::White ? to - 8 : to + 8);
    const i32 gained = en_passant ? VALUE[0] : victim == NO_PIECE ? 0 : VALUE[idx(kind_of(victim))];
    const i32 mover = VALUE[idx(kind_of(pos.board[idx(m.from())]))];
    return gained - exchange_gain(pos, to, occupied, ~pos.side_to_move, mover);
}

TEST(SeeAgreement, MatchesBruteForceExchangeOnRandomPlay) {
    int captures = 0;
    for (const Position& pos : testing::random_game_positions(24, 160, 77)) {
        MoveList moves;
        generate_moves(pos, moves, GenMode::All);
        for (const Move m : moves) {
            if (m.is_promotion() || m.is_castle())
                continue;
            captures += m.is_capture();
            const i32 value = exchange_value(pos, m);
            for (const i32 threshold : {QS_SEE_THRESHOLD, 0, value, value + 1})
                ASSERT_EQ(see_at_least(pos, m, threshold), value >= threshold)
                    << to_fen(pos) << " " << move_to_uci(m) << " at " << threshold;
        }
    }
    EXPECT_GT(captures, 5000);
}

}  // namespace
}  // namespace kestrovane
