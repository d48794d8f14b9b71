// Perft: the number of leaves of the legal move tree to a fixed depth.
#pragma once

#include "position.hpp"

namespace kestrovane {

// Counts leaves at `depth` (bulk-counted at the last ply); the position is unchanged on return.
u64 perft(Position& pos, u32 depth);

}  // namespace kestrovane
