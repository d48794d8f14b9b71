// The text this program writes about a search: scores, `info` lines and `bestmove`.
#pragma once

#include <span>
#include <string>

#include "state.hpp"

namespace kestrovane::uci {

// "cp X", or "mate N" in moves: positive when the side to move mates, negative when it is mated.
std::string score_text(i32 score);

// "info depth D seldepth S score ... nodes N nps N time T hashfull H pv ...".
std::string info_line(const IterationReport& report, i32 seldepth, int hashfull,
                      std::span<const Move> pv);

// "bestmove M", with "ponder P" when the reply is known; "bestmove (none)" when there is no move.
std::string bestmove_line(Move best, Move ponder);

}  // namespace kestrovane::uci
