// The network's architecture and its quantised weights.
//
// (768 -> HIDDEN) x 2 -> 1: each side's inputs (features.hpp) feed one shared layer of HIDDEN
// neurons, the accumulator; the side to move's accumulator and then the other side's, each
// through the squared clipped ReLU, feed one output neuron. Inference is in integers, exactly
// the same on every kernel:
//
//     acc      = feature_bias + sum of the active inputs' columns          (i16, per side)
//     c        = clamp(acc, 0, QA)
//     sum      = sum_i c_us[i]^2 w[i] + sum_i c_them[i]^2 w[HIDDEN + i]   (exact, i64)
//     score    = (sum / QA + output_bias) * SCALE / (QA * QB)             (centipawns)
//
// The float network the trainer learns maps to these integers so: feature weights and biases
// times QA (rounded), output weights times QB, the output bias times QA * QB; its float output
// times SCALE is centipawns.
#pragma once

#include <array>

#include "nnue/features.hpp"
#include "types.hpp"

namespace kestrovane::nnue {

// The build sets the width, one for every target (KESTROVANE_NNUE_HIDDEN in CMakeLists.txt,
// where its default is).
#ifndef KESTROVANE_NNUE_HIDDEN
#error "KESTROVANE_NNUE_HIDDEN is set by the build: configure with CMake"
#endif
inline constexpr int HIDDEN = KESTROVANE_NNUE_HIDDEN;
inline constexpr i32 QA = 255;
inline constexpr i32 QB = 64;
inline constexpr i32 SCALE = 400;

// The one activation this build knows, as the file names it.
inline constexpr u32 ACTIVATION_SCRELU = 1;

// The largest output weight magnitude: the trainer clips to it, the reader refuses more. With
// it, clamp(acc, 0, QA) * w fits an i16, which the kernels' exactness rests on.
inline constexpr i32 OUTPUT_WEIGHT_LIMIT = 127;
static_assert(QA * OUTPUT_WEIGHT_LIMIT <= 32767);

// The quantised weights, about 400 KB: held by pointer, never on a stack.
struct Network {
    // The column of input f is [f * HIDDEN, f * HIDDEN + HIDDEN).
    alignas(64) std::array<i16, INPUTS * HIDDEN> feature_weights;
    alignas(64) std::array<i16, HIDDEN> feature_bias;
    // The side to move's half first.
    alignas(64) std::array<i16, 2 * HIDDEN> output_weights;
    i32 output_bias;

    const i16* column(int input) const { return feature_weights.data() + input * HIDDEN; }
};

}  // namespace kestrovane::nnue
