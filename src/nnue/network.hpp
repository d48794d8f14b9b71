// The network's architecture and its quantised weights.
//
// (768 -> HIDDEN) x 2 -> 1 of OUTPUT_BUCKETS: each side's inputs (features.hpp) feed one shared
// layer of HIDDEN neurons, the accumulator; the side to move's accumulator and then the other
// side's, each through the squared clipped ReLU, feed one output neuron, chosen by how many
// pieces are on the board (output_bucket): an opening and an endgame weigh the same features
// differently, and a bucket costs only its 2 * HIDDEN weights. Inference is in integers, exactly
// the same on every kernel:
//
//     acc      = feature_bias + sum of the active inputs' columns            (i16, per side)
//     c        = clamp(acc, 0, QA)
//     b        = output_bucket(pieces on the board)
//     sum      = sum_i c_us[i]^2 w_b[i] + sum_i c_them[i]^2 w_b[HIDDEN + i] (exact, i64)
//     score    = (sum / QA + output_bias[b]) * SCALE / (QA * QB)            (centipawns)
//
// The float network the trainer learns maps to these integers so: feature weights and biases
// times QA (rounded), output weights times QB, the output biases times QA * QB; its float output
// times SCALE is centipawns.
#pragma once

#include <algorithm>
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
// And the output buckets (KESTROVANE_NNUE_BUCKETS).
#ifndef KESTROVANE_NNUE_BUCKETS
#error "KESTROVANE_NNUE_BUCKETS is set by the build: configure with CMake"
#endif
inline constexpr int OUTPUT_BUCKETS = KESTROVANE_NNUE_BUCKETS;
static_assert(OUTPUT_BUCKETS >= 1 && OUTPUT_BUCKETS <= 16);
inline constexpr i32 QA = 255;
inline constexpr i32 QB = 64;
inline constexpr i32 SCALE = 400;

// The one activation this build knows, as the file names it.
inline constexpr u32 ACTIVATION_SCRELU = 1;

// The largest output weight magnitude: the trainer clips to it, the reader refuses more. With
// it, clamp(acc, 0, QA) * w fits an i16, which the kernels' exactness rests on.
inline constexpr i32 OUTPUT_WEIGHT_LIMIT = 127;
static_assert(QA * OUTPUT_WEIGHT_LIMIT <= 32767);

// The output bucket of a position with `pieces` on the board, kings included: the 2 to 32 pieces
// of a game in OUTPUT_BUCKETS even runs, the fullest board in the last (with 8 buckets, four
// piece counts each: 2-5, 6-9, ..., 30-32).
constexpr int output_bucket(int pieces) {
    return std::clamp((pieces - 2) * OUTPUT_BUCKETS / 31, 0, OUTPUT_BUCKETS - 1);
}

// The quantised weights, about 800 KB: held by pointer, never on a stack.
struct Network {
    // The column of input f is [f * HIDDEN, f * HIDDEN + HIDDEN).
    alignas(64) std::array<i16, INPUTS * HIDDEN> feature_weights;
    alignas(64) std::array<i16, HIDDEN> feature_bias;
    // Bucket by bucket, each the side to move's half first.
    alignas(64) std::array<i16, OUTPUT_BUCKETS * 2 * HIDDEN> output_weights;
    std::array<i32, OUTPUT_BUCKETS> output_bias;

    const i16* column(int input) const { return feature_weights.data() + input * HIDDEN; }
    const i16* output_weights_of(int bucket) const {
        return output_weights.data() + bucket * 2 * HIDDEN;
    }
};

}  // namespace kestrovane::nnue
