// The text this program writes about a search: scores, `info` lines and `bestmove`.
#pragma once

#include <span>
#include <string>

#include "hooks.hpp"

namespace kestrovane::uci {

// "cp X", or "mate N" in moves: positive when the side to move mates, negative when it is mated.
std::string score_text(i32 score);

// The info line of one of the iteration's best lines (0 the best), with its variation:
// "info depth D seldepth S [multipv K] score ... nodes N nps N time T hashfull H pv ...". The
// lines are numbered from 1 when `numbered` (MultiPV above 1); nodes count every thread.
std::string info_line(const IterationReport& report, std::size_t line, bool numbered);

// "bestmove M", with "ponder P" when the reply is known; "bestmove (none)" when there is no move.
std::string bestmove_line(Move best, Move ponder);

}  // namespace kestrovane::uci
