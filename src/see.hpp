// Static exchange evaluation: whether a capture wins enough material on its target square,
// decided on bitboards without making any move.
#pragma once

#include "position.hpp"

namespace kestrovane {

// Whether the exchange that move m of the side to move starts on its target square is worth at
// least `threshold` centipawns, both sides recapturing with their least valuable attacker and
// free to stop at any time. Ties pass. m is neither a promotion nor a castling move.
bool see_at_least(const Position& pos, Move m, i32 threshold);

}  // namespace kestrovane
