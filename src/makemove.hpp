// Making and taking back moves and null moves in place, with incremental hashing.
// Calls nest: each unmake takes back the latest make of the same kind.
#pragma once

#include "position.hpp"

namespace kestrovane {

// Applies a legal move of the position (from move generation, never from raw input).
void make_move(Position& pos, Move m);

// The hash the position will have once m is made, for fetching its table slot early: exact but
// for castling, promotions and en passant, whose slot is then fetched in vain.
u64 hash_after(const Position& pos, Move m);

// Takes back the move on top of the undo stack.
void unmake_move(Position& pos);

// Passes the turn to the other side.
void make_null_move(Position& pos);

// Takes back a null move.
void unmake_null_move(Position& pos);

}  // namespace kestrovane
