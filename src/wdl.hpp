// The engine's score as the chances of a win, a draw and a loss, by the model of the evaluation
// that produced the score (wdl_model.hpp), each fitted to the engine's own games with that
// evaluation. Every front end that shows such figures asks win_draw_loss.
#pragma once

#include "evaluation.hpp"
#include "position.hpp"

namespace kestrovane {

// Chances in per mille from the side to move's view; the three always sum to 1000.
struct WinDrawLoss {
    i32 win;
    i32 draw;
    i32 loss;

    friend constexpr bool operator==(WinDrawLoss, WinDrawLoss) = default;
};

// What a model needs of a searched position: whose model it is, and the game phase that model
// reads (wdl_model.hpp says which), so that a front end reads the position once per search.
struct WdlPhase {
    Evaluation evaluation;
    i32 phase;

    friend constexpr bool operator==(WdlPhase, WdlPhase) = default;
};

// The phase of `pos` as the model of `evaluation` reads it.
WdlPhase wdl_phase(const Position& pos, Evaluation evaluation);

// The chances of a search's score at a phase by that phase's model (mates included: 1000 0 0
// for the side that mates, 0 0 1000 for the side mated). Integer arithmetic on tables built at
// compile time, so every machine gives the same figures.
WinDrawLoss win_draw_loss(i32 score, WdlPhase phase);

// The chances of a score of `pos` by `evaluation`: what a front end shows beside the score.
inline WinDrawLoss win_draw_loss(i32 score, const Position& pos, Evaluation evaluation) {
    return win_draw_loss(score, wdl_phase(pos, evaluation));
}

}  // namespace kestrovane
