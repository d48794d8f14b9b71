// The principal variation as the transposition table holds it after an iteration: what the UCI
// program shows in its info lines and what the module's search_line returns.
#pragma once

#include <vector>

#include "position.hpp"
#include "tt.hpp"

namespace kestrovane {

inline constexpr std::size_t MAX_PV_LENGTH = 32;

// `best` first, then the table's move of each position reached, each one checked legal as it is
// played on a copy of `root`. It ends where the table knows no legal move, after a move that
// repeats a position of the line or of the game, after a move that ends the game by the
// fifty-move rule or leaves no mating material, or at MAX_PV_LENGTH moves. Empty when `best`
// itself is not legal.
std::vector<Move> read_pv(const TranspositionTable& tt, const Position& root, Move best);

}  // namespace kestrovane
