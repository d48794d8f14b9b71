// The tablebases at the root of a search: every legal move ranked by what the tables say of the
// position it leads to, with the game's fifty-move counter and repetitions taken into account,
// so that the search plays only moves that keep the best result and converts a won ending.
#pragma once

#include <vector>

#include "tb/probe.hpp"

namespace kestrovane {

// One root move as the tables rank it. `result` is the mover's result with best play from the
// position after the move; `rank` orders moves by it and, between moves of one result, by the
// plies to the next zeroing move: a win converted sooner ranks higher, a loss put off longer
// ranks higher. Moves of equal rank are equally good to the tables.
struct RootTableMove {
    Move move;
    TbResult result;
    int rank;
};

// A draw rule of the game the search keeps (the position after a move repeats one before it);
// the ranking asks it of each position a root move leads to.
using RepetitionTest = bool (*)(const Position&);

// Ranks every legal move of `pos` by DTZ into `moves`: WIN_RANK - plies to zeroing for a win
// the fifty-move counter leaves time for, MIN_WIN_RANK for a cursed win when the rule is
// ignored, 1 to MIN_WIN_RANK - 100 for a cursed win, 0 for a draw, and the negatives for losses.
// Not Ok, with `moves` empty, when a move leads to a position the tables cannot answer.
inline constexpr int WIN_RANK = 1000;
inline constexpr int MIN_WIN_RANK = WIN_RANK - 100;
ProbeStatus rank_root_moves(const Tablebases& tables, Position& pos, FiftyMoveRule rule,
                            RepetitionTest repeated, std::vector<RootTableMove>& moves);

// The same by WDL alone, for a set without the DTZ tables: ranks are results (wins 2, cursed
// wins 1, draws 0, ...), with cursed results made wins or losses when the rule is ignored.
ProbeStatus rank_root_moves_by_wdl(const Tablebases& tables, Position& pos, FiftyMoveRule rule,
                                   RepetitionTest repeated, std::vector<RootTableMove>& moves);

}  // namespace kestrovane
