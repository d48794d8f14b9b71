// The draws the rules see in a position and its game without a move being searched: the
// fifty-move rule, threefold repetition and material with which nobody can mate.
#pragma once

#include <algorithm>
#include <cstddef>

#include "position.hpp"

namespace kestrovane {

// A hundred plies without a capture or pawn move.
inline bool fifty_move_draw(const Position& pos) { return pos.halfmove_clock >= 100; }

// No pawn, rook or queen, and at most one minor piece on the whole board: nobody can mate.
inline bool insufficient_material(const Position& pos) {
    const Bitboard heavy = pos.pieces[idx(PieceKind::Pawn)] | pos.pieces[idx(PieceKind::Rook)] |
                           pos.pieces[idx(PieceKind::Queen)];
    const Bitboard minors = pos.pieces[idx(PieceKind::Knight)] | pos.pieces[idx(PieceKind::Bishop)];
    return heavy == 0 && !more_than_one(minors);
}

// The position has stood twice before in its game, with the same side to move, since the last
// capture or pawn move. Positions are compared by hash, which holds an en-passant square after
// every double push even where no capture can use it: such a position is never seen to repeat,
// so a repetition is found at the latest one move later than the rules allow, and never early.
inline bool threefold_repetition(const Position& pos) {
    const auto& stack = pos.undo_stack;
    const std::size_t reach = std::min<std::size_t>(pos.halfmove_clock, stack.size());
    int earlier = 0;
    for (std::size_t back = 4; back <= reach; back += 2)
        if (stack[stack.size() - back].hash == pos.hash && ++earlier == 2) return true;
    return false;
}

}  // namespace kestrovane
