// Static evaluation: the tapered score of a position in centipawns, without searching.
#pragma once

#include "position.hpp"

namespace kestrovane {

// The side to move's score, tempo bonus included. Both kings must be on the board; the attack
// tables must be built (Position::from_fen builds them).
i32 evaluate(const Position& pos);

}  // namespace kestrovane
