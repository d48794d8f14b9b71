// The margins and depths of the search's pruning and reductions, one set for each evaluation.
// They are measured in the evaluation's centipawns, and the network's scores have a scale of their
// own, so the network's set is tuned for it (tools/spsa.py) while the classical search keeps the
// values it was built with. A search reads its set as a template constant: either is folded into
// the code, as the literals were.
//
// A tuning build (-DKESTROVANE_TUNE=ON) makes the network's set a variable, with one UCI spin
// option per field ("Tune <name>"), for the tuner to play games with other values.
#pragma once

#include <array>
#include <string_view>

#include "evaluation.hpp"
#include "types.hpp"

namespace kestrovane {

struct SearchParameters {
    i32 aspiration_delta;         // the first window's half-width, after FULL_WINDOW_DEPTH
    i32 reverse_futility_depth;   // reverse futility up to this depth...
    i32 reverse_futility_margin;  // ...when eval - margin * depth still holds beta
    i32 null_move_depth;          // a null move from this depth on...
    i32 null_move_reduction;      // ...searched to depth - reduction - depth / divisor
    i32 null_move_divisor;
    i32 futility_depth;           // quiet moves skipped up to this depth...
    i32 futility_margin;          // ...when eval + margin * depth cannot reach alpha
    i32 late_move_pruning_depth;  // quiet moves past depth^2 + base skipped up to this depth
    i32 late_move_base;
    i32 reduction_depth;          // late quiet moves reduced from this depth on
    i32 qs_see_margin;            // captures losing more than this skipped in quiescence
};

inline constexpr SearchParameters CLASSICAL_SEARCH{
    .aspiration_delta = 25,
    .reverse_futility_depth = 6,
    .reverse_futility_margin = 80,
    .null_move_depth = 3,
    .null_move_reduction = 3,
    .null_move_divisor = 4,
    .futility_depth = 3,
    .futility_margin = 90,
    .late_move_pruning_depth = 4,
    .late_move_base = 4,
    .reduction_depth = 3,
    .qs_see_margin = 20,
};

// The network's: the classical set, with the values the tuner ended at (tools/spsa.py, 4,000 game
// pairs at 5+0.05) where it moved a field. It also tuned the reverse futility depth, which stayed
// at 6. Against the network's scores it halved the reverse futility margin, widened the futility
// margin and let more quiet moves through before late-move pruning.
inline constexpr SearchParameters NETWORK_SEARCH = [] {
    SearchParameters tuned = CLASSICAL_SEARCH;
    tuned.aspiration_delta = 24;
    tuned.reverse_futility_margin = 44;
    tuned.futility_margin = 112;
    tuned.late_move_base = 9;
    tuned.qs_see_margin = 22;
    return tuned;
}();

// A field the tuner may move, with the range it may move it in.
struct TunableParameter {
    std::string_view name;
    i32 SearchParameters::*field;
    i32 min;
    i32 max;
};

inline constexpr std::array<TunableParameter, 12> TUNABLE_PARAMETERS{{
    {"AspirationDelta", &SearchParameters::aspiration_delta, 5, 100},
    {"ReverseFutilityDepth", &SearchParameters::reverse_futility_depth, 2, 12},
    {"ReverseFutilityMargin", &SearchParameters::reverse_futility_margin, 20, 250},
    {"NullMoveDepth", &SearchParameters::null_move_depth, 1, 6},
    {"NullMoveReduction", &SearchParameters::null_move_reduction, 1, 6},
    {"NullMoveDivisor", &SearchParameters::null_move_divisor, 2, 8},
    {"FutilityDepth", &SearchParameters::futility_depth, 1, 8},
    {"FutilityMargin", &SearchParameters::futility_margin, 20, 300},
    {"LateMovePruningDepth", &SearchParameters::late_move_pruning_depth, 1, 10},
    {"LateMoveBase", &SearchParameters::late_move_base, 0, 16},
    {"ReductionDepth", &SearchParameters::reduction_depth, 2, 6},
    {"QsSeeMargin", &SearchParameters::qs_see_margin, 0, 200},
}};

#ifdef KESTROVANE_TUNE
// The tuning build's network set: changed between searches only, on the search thread.
extern SearchParameters tuned_network_search;
#endif

template <Evaluation E>
constexpr const SearchParameters& search_parameters() {
    if constexpr (E == Evaluation::Classical) {
        return CLASSICAL_SEARCH;
    } else {
#ifdef KESTROVANE_TUNE
        return tuned_network_search;
#else
        return NETWORK_SEARCH;
#endif
    }
}

}  // namespace kestrovane
