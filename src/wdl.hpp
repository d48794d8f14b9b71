// The engine's score as the chances of a win, a draw and a loss, by a model fitted to the
// engine's own games (bench/wdl_games.py plays them, bench/wdl_fit.py fits and prints the
// coefficients below). Every front end that shows such figures asks win_draw_loss.
#pragma once

#include <array>

#include "position.hpp"

namespace kestrovane {

// Chances in per mille from the side to move's view; the three always sum to 1000.
struct WinDrawLoss {
    i32 win;
    i32 draw;
    i32 loss;

    friend constexpr bool operator==(WinDrawLoss, WinDrawLoss) = default;
};

// The model's game phase: the move number, which the fit found to predict the games better than
// the material left. A move before WDL_PHASE_MIN or after WDL_PHASE_MAX, where the games give
// too few positions to fit, counts as that edge.
inline constexpr i32 WDL_PHASE_MIN = 1;
inline constexpr i32 WDL_PHASE_MAX = 100;

// The model, with u = phase / WDL_PHASE_MAX (the phase held to its range):
//   P(win)  = 1 / (1 + e^(-(score - shift(u)) / scale(u)))
//   P(loss) = 1 / (1 + e^(-(-score - shift(u)) / scale(u)))
//   P(draw) = 1 - P(win) - P(loss)
// shift and scale in centipawns, as polynomials in u, lowest power first. The shift is the
// score at which a win is as likely as not; the scale, how fast that changes with the score.
inline constexpr std::array<double, 4> WDL_SHIFT = {92.3757, 67.7938, -421.6673, 1331.0074};
inline constexpr std::array<double, 4> WDL_SCALE = {262.0614, -648.2346, 962.9155, -180.6090};

i32 wdl_phase(const Position& pos);

// The chances of a search's score at a game phase (mates included: 1000 0 0 for the side that
// mates, 0 0 1000 for the side mated). Integer arithmetic on tables built at compile time, so
// every machine gives the same figures.
WinDrawLoss win_draw_loss(i32 score, i32 phase);

// The chances of a search's score of `pos`: what a front end shows beside the score.
inline WinDrawLoss win_draw_loss(i32 score, const Position& pos) {
    return win_draw_loss(score, wdl_phase(pos));
}

}  // namespace kestrovane
