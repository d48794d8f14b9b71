#include "see.hpp"

#include <array>

#include "tables.hpp"

namespace kestrovane {

namespace {

// Exchange values by PieceKind, rounder than the evaluation's material and used only here. The
// king is worth nothing: a king capture ends the exchange by its own rule.
constexpr std::array<i32, PIECE_KIND_COUNT> SEE_VALUE{100, 320, 330, 500, 900, 0};

constexpr i32 see_value(PieceKind k) { return SEE_VALUE[idx(k)]; }

PieceKind kind_on(const Position& pos, Square s) {
    const Piece p = pos.board[idx(s)];
    if (p == NO_PIECE) [[unlikely]]
        fail_missing();
    return kind_of(p);
}

// Every piece of either colour that attacks `to` through the given occupancy; `diagonal` and
// `straight` are the sliders moving along diagonals and along ranks and files.
Bitboard attackers_to(const Position& pos, Square to, Bitboard occupied, Bitboard diagonal,
                      Bitboard straight) {
    return (pawn_attacks(Color::Black, to) & pos.of(Color::White, PieceKind::Pawn)) |
           (pawn_attacks(Color::White, to) & pos.of(Color::Black, PieceKind::Pawn)) |
           (knight_attacks(to) & pos.pieces[idx(PieceKind::Knight)]) |
           (king_attacks(to) & pos.pieces[idx(PieceKind::King)]) |
           (bishop_attacks(to, occupied) & diagonal) | (rook_attacks(to, occupied) & straight);
}

struct Capturer {
    PieceKind kind;
    Square square;
};

// The least valuable kind among `mine` (a non-empty set), on the lowest square of that kind.
Capturer least_valuable(const Position& pos, Bitboard mine) {
    for (int k = 0; k < PIECE_KIND_COUNT - 1; ++k) {
        const Bitboard of_kind = mine & pos.pieces[k];
        if (of_kind)
            return {PieceKind(k), lowest(of_kind)};
    }
    return {PieceKind::King, lowest(mine & pos.pieces[idx(PieceKind::King)])};
}

}  // namespace

bool see_at_least(const Position& pos, Move m, i32 threshold) {
    const Square from = m.from();
    const Square to = m.to();
    const bool en_passant = m.flag() == MoveFlag::EnPassant;

    // Even winning the victim for free must reach the threshold.
    const Piece target = pos.board[idx(to)];
    const i32 victim = en_passant            ? see_value(PieceKind::Pawn)
                       : target == NO_PIECE ? 0
                                            : see_value(kind_of(target));
    i32 swap = victim - threshold;
    if (swap < 0)
        return false;

    // If the balance holds even when the capturer is lost at once, the capture passes.
    swap = see_value(kind_on(pos, from)) - swap;
    if (swap <= 0)
        return true;

    // The board once the move is made: the mover leaves from, the victim leaves to.
    Bitboard occupied = pos.occupied() ^ bb(from) ^ bb(to);
    if (en_passant)
        occupied ^= bb(pos.side_to_move == Color::White ? to - 8 : to + 8);

    const Bitboard queens = pos.pieces[idx(PieceKind::Queen)];
    const Bitboard diagonal = pos.pieces[idx(PieceKind::Bishop)] | queens;
    const Bitboard straight = pos.pieces[idx(PieceKind::Rook)] | queens;
    Bitboard attackers = attackers_to(pos, to, occupied, diagonal, straight) & occupied;
    // `res` is the answer should the exchange stop here; `swap` is the margin the side about to
    // capture has to make up, from its own point of view.
    Color side = ~pos.side_to_move;
    bool res = true;

    for (;;) {
        // Each side in turn recaptures with its least valuable attacker, or stops.
        attackers &= occupied;
        const Bitboard mine = attackers & pos.colors[idx(side)];
        if (!mine)
            break;
        res = !res;

        const auto [kind, capturer] = least_valuable(pos, mine);

        // A king may only take when nothing of the other side still bears on the square.
        if (kind == PieceKind::King)
            return (attackers & pos.colors[idx(~side)]) ? !res : res;

        // If winning this capturer back cannot turn the answer, it stands.
        swap = see_value(kind) - swap;
        if (swap < (res ? 1 : 0))
            break;

        // Sliders lined up behind the capturer join in once it has left its square.
        occupied ^= bb(capturer);
        if (kind == PieceKind::Pawn || kind == PieceKind::Bishop || kind == PieceKind::Queen)
            attackers |= bishop_attacks(to, occupied) & diagonal;
        if (kind == PieceKind::Rook || kind == PieceKind::Queen)
            attackers |= rook_attacks(to, occupied) & straight;
        side = ~side;
    }
    return res;
}

}  // namespace kestrovane
