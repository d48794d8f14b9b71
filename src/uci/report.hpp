// The text this program writes about a search: scores, `info` lines and `bestmove`.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "hooks.hpp"
#include "position.hpp"
#include "wdl.hpp"

namespace kestrovane::uci {

// How the conversation writes moves (UCI_Chess960): castling as the king's two-square step in
// standard chess, as the king taking its own rook in Chess960. That rook's square comes from the
// castling paths of `game`, any position of the game the moves belong to, since its set-up fixed
// them for the whole game; standard notation needs no position.
struct Notation {
    const Position* game = nullptr;
    Variant variant = Variant::Standard;

    std::string text(Move m) const;
};

// "cp X", or "mate N" in moves: positive when the side to move mates, negative when it is mated.
std::string score_text(i32 score);

// "wdl W D L": the chances in per mille, as UCI_ShowWDL shows them beside a score.
std::string wdl_text(WinDrawLoss chances);

// The info line of one of the iteration's best lines (0 the best), with its variation:
// "info depth D seldepth S [multipv K] score ... [wdl W D L] nodes N nps N time T hashfull H
// [tbhits N] pv ...", tbhits when tablebases are open. The lines are numbered from 1 when `numbered` (MultiPV above 1); nodes count every
// thread. The chances are shown when the game phase of the searched position is given, by the
// model of the evaluation that phase names.
std::string info_line(const IterationReport& report, std::size_t line, bool numbered,
                      std::optional<WdlPhase> wdl_phase = std::nullopt,
                      const Notation& notation = {});

// "bestmove M", with "ponder P" when the reply is known; "bestmove (none)" when there is no move.
std::string bestmove_line(Move best, Move ponder, const Notation& notation = {});

}  // namespace kestrovane::uci
