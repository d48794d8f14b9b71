// Material and piece-square values: what each piece is worth on each square, in the middle game
// and in the end game. The position keeps their sum up to date move by move (makemove.cpp), so
// the evaluation reads one field instead of walking every piece.
#pragma once

#include <array>

#include "position.hpp"

namespace kestrovane {

// Indexed by Piece (colour * 8 + kind) and square: material plus placement, positive for White
// and negative for Black. Rows 6, 7 and 14, 15 name no piece and hold zeros.
using PsqTable = std::array<std::array<PhaseScore, SQUARE_COUNT>, 16>;
extern const PsqTable PSQ;

// What the piece p standing on s adds to the position's sum.
inline PhaseScore psq_value(Piece p, Square s) { return PSQ[static_cast<u8>(p) & 15][idx(s) & 63]; }

// The sum over every piece on the board, from scratch: the incremental `Position::psq` must
// always equal it.
PhaseScore compute_psq(const Position& pos);

}  // namespace kestrovane
