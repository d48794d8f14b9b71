// The win/draw/loss models' fitted constants, one model for each evaluation, since the same
// score means other chances from another evaluation: tools/wdl_games.py plays the games, and
// tools/wdl_fit.py fits them and prints these lines; the network's model it writes whole, with
// how it was made, as wdl_network_model.hpp. wdl.cpp builds its tables from them.
#pragma once

#include <array>
#include <cstddef>

#include "types.hpp"

namespace kestrovane {

// What a model reads as the game phase: the move number, or both sides' material at
// 1/3/3/5/9 a pawn, knight, bishop, rook and queen (78 at the start). The fit chooses the one
// that predicts its games better.
enum class WdlPhaseKind { MoveNumber, Material };

// The terms of shift and scale: cubic polynomials.
inline constexpr std::size_t WDL_TERMS = 4;

// One model, with u = phase / phase_max (the phase held to phase_min..phase_max, beyond which
// the games give few positions or none):
//   P(win)  = 1 / (1 + e^(-(score - shift(u)) / scale(u)))
//   P(loss) = 1 / (1 + e^(-(-score - shift(u)) / scale(u)))
//   P(draw) = 1 - P(win) - P(loss)
// shift and scale in centipawns, as polynomials in u, lowest power first. The shift is the
// score at which a win is as likely as not; the scale, how fast that changes with the score.
struct WdlModel {
    WdlPhaseKind phase;
    i32 phase_min;
    i32 phase_max;
    std::array<double, WDL_TERMS> shift;
    std::array<double, WDL_TERMS> scale;
};

// The classical evaluation's model, fitted to 3,000 games of the program against itself at
// 2,000 nodes a move; the games and the figures are in the documentation's page on the model.
// The fit found the move number to predict the games better than the material left.
inline constexpr WdlModel CLASSICAL_WDL_MODEL = {
    WdlPhaseKind::MoveNumber, 5, 100,
    {96.1016, 44.1364, -473.7524, 1531.7403},
    {272.1576, -723.6768, 1146.4852, -316.7802},
};

}  // namespace kestrovane
