// The float network the trainer learns, the counterpart of the engine's integer one:
//   acc_us, acc_them = feature bias + the columns of each half's active inputs
//   b = the output bucket of the number of pieces (nnue::output_bucket)
//   output = Σ screlu(acc_us[i]) w_b[i] + Σ screlu(acc_them[i]) w_b[HIDDEN + i] + output bias_b
//   screlu(x) = clamp(x, 0, 1)^2, and output * SCALE is the side to move's score in centipawns.
// Quantised, 1.0 of an accumulator is QA, 1.0 of an output weight QB (nnue/network.hpp).
#pragma once

#include <memory>
#include <vector>

#include "data.hpp"
#include "nnue/network.hpp"

namespace kestrovane::train {

inline constexpr int INPUTS = nnue::INPUTS;
inline constexpr int HIDDEN = nnue::HIDDEN;
inline constexpr int BUCKETS = nnue::OUTPUT_BUCKETS;

// Where each kind of parameter starts in the one flat vector that the optimiser, the gradient
// and the checkpoint all walk: input f's column of the feature weights at f * HIDDEN, bucket b's
// output weights at b * 2 * HIDDEN of theirs.
inline constexpr std::size_t FEATURE_WEIGHTS_AT = 0;
inline constexpr std::size_t FEATURE_BIAS_AT = std::size_t{INPUTS} * HIDDEN;
inline constexpr std::size_t OUTPUT_WEIGHTS_AT = FEATURE_BIAS_AT + HIDDEN;
inline constexpr std::size_t OUTPUT_WEIGHT_COUNT = std::size_t{BUCKETS} * 2 * HIDDEN;
inline constexpr std::size_t OUTPUT_BIAS_AT = OUTPUT_WEIGHTS_AT + OUTPUT_WEIGHT_COUNT;
inline constexpr std::size_t PARAMETER_COUNT = OUTPUT_BIAS_AT + BUCKETS;

// The bounds training keeps the weights in, so that the quantised network cannot overflow:
// an accumulator is the bias plus at most 32 columns, 33 terms each rounded to at most
// QA * FEATURE_LIMIT + 0.5, which must stay within i16; an output weight times QB, rounded,
// stays within ±127, so that clamp(acc) * w fits i16 in the engine's output layer.
inline constexpr float FEATURE_LIMIT = (32767.0f / 33.0f - 0.5f) / nnue::QA;
inline constexpr float OUTPUT_LIMIT = 127.0f / nnue::QB;

struct Model {
    std::vector<float> parameters = std::vector<float>(PARAMETER_COUNT);

    const float* column(int feature) const {
        return parameters.data() + FEATURE_WEIGHTS_AT + std::size_t(feature) * HIDDEN;
    }
    const float* feature_bias() const { return parameters.data() + FEATURE_BIAS_AT; }
    const float* output_weights(int bucket) const {
        return parameters.data() + OUTPUT_WEIGHTS_AT + std::size_t(bucket) * 2 * HIDDEN;
    }
    float output_bias(int bucket) const { return parameters[OUTPUT_BIAS_AT + bucket]; }
};

// Small uniform weights drawn from the seed, zero biases.
Model initial_model(u64 seed);

// The network's output for a sample (times SCALE: centipawns, the side to move's view).
float model_output(const Model& model, const Sample& sample);

// The integer network the engine evaluates with: each parameter scaled and rounded to nearest.
std::unique_ptr<nnue::Network> quantise(const Model& model);

}  // namespace kestrovane::train
