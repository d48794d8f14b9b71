// The win/draw/loss model's fitted constants: tools/wdl_games.py plays the games, and
// tools/wdl_fit.py fits them and prints these lines. wdl.cpp builds its tables from them.
#pragma once

#include <array>

#include "types.hpp"

namespace kestrovane {

// The model's game phase: the move number, which the fit found to predict the games better than
// the material left. A move before WDL_PHASE_MIN or after WDL_PHASE_MAX, where the games give
// few positions or none, counts as that edge.
inline constexpr i32 WDL_PHASE_MIN = 5;
inline constexpr i32 WDL_PHASE_MAX = 100;

// The model, with u = phase / WDL_PHASE_MAX (the phase held to its range):
//   P(win)  = 1 / (1 + e^(-(score - shift(u)) / scale(u)))
//   P(loss) = 1 / (1 + e^(-(-score - shift(u)) / scale(u)))
//   P(draw) = 1 - P(win) - P(loss)
// shift and scale in centipawns, as polynomials in u, lowest power first. The shift is the
// score at which a win is as likely as not; the scale, how fast that changes with the score.
inline constexpr std::array<double, 4> WDL_SHIFT = {96.1016, 44.1364, -473.7524, 1531.7403};
inline constexpr std::array<double, 4> WDL_SCALE = {272.1576, -723.6768, 1146.4852, -316.7802};

}  // namespace kestrovane
