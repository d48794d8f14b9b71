// The engine's score as the chances of a win, a draw and a loss, by the model of wdl_model.hpp,
// fitted to the engine's own games. Every front end that shows such figures asks
// win_draw_loss.
#pragma once

#include "position.hpp"

namespace kestrovane {

// Chances in per mille from the side to move's view; the three always sum to 1000.
struct WinDrawLoss {
    i32 win;
    i32 draw;
    i32 loss;

    friend constexpr bool operator==(WinDrawLoss, WinDrawLoss) = default;
};

// The model's game phase of `pos` (wdl_model.hpp says which).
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
