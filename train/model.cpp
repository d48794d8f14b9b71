/*
 * Covers the float network from its first weights to its integer form: drawing them from a seed,
 * evaluating one sample through the shared kernels, and rounding the parameters to the engine's
 * types.
 */
#include "model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernels.hpp"
#include "rng.hpp"

namespace kestrovane::train {
namespace {

// Stream 0 of the run's seed draws the initial weights; the epochs' orders use the others.
constexpr u64 INIT_STREAM = 0;

// Clamped while still a double, because converting an out-of-range value to an integer is
// undefined. In the default rounding mode ties go to even: 2.5 becomes 2.
template <typename Int>
Int quantised(float value, float scale) {
    const double rounded = std::nearbyint(double{value} * scale);
    return static_cast<Int>(std::clamp<double>(rounded, std::numeric_limits<Int>::min(),
                                               std::numeric_limits<Int>::max()));
}

}  // namespace

// The draws come from one generator in parameter order, so swapping the loops would change the
// network a seed gives. Both biases keep the zeros the vector starts with.
Model initial_model(u64 seed) {
    Model model;
    Rng rng = stream_rng(seed, INIT_STREAM);
    // About 30 active inputs per half: accumulators start spread a few tenths around zero.
    for (std::size_t i = FEATURE_WEIGHTS_AT; i < FEATURE_BIAS_AT; ++i)
        model.parameters[i] = rng.uniform(-0.1f, 0.1f);
    for (std::size_t i = OUTPUT_WEIGHTS_AT; i < OUTPUT_BIAS_AT; ++i)
        model.parameters[i] = rng.uniform(-0.1f, 0.1f);
    return model;
}

float model_output(const Model& model, const Sample& sample) {
    alignas(64) std::array<float, HIDDEN> us, them;
    accumulate(model, sample.us.data(), sample.count, us.data());
    accumulate(model, sample.them.data(), sample.count, them.data());
    // The piece count that sized both input lists also picks the bucket.
    return output_of(model, us.data(), them.data(), nnue::output_bucket(sample.count));
}

std::unique_ptr<nnue::Network> quantise(const Model& model) {
    auto net = std::make_unique<nnue::Network>();
    for (std::size_t i = 0; i < FEATURE_BIAS_AT; ++i)
        net->feature_weights[i] = quantised<i16>(model.parameters[i], nnue::QA);
    for (int i = 0; i < HIDDEN; ++i)
        net->feature_bias[i] = quantised<i16>(model.feature_bias()[i], nnue::QA);
    for (std::size_t i = 0; i < OUTPUT_WEIGHT_COUNT; ++i)
        net->output_weights[i] = quantised<i16>(model.parameters[OUTPUT_WEIGHTS_AT + i], nnue::QB);
    // The output bias takes the product of both scales, hence i32 where the other parameters are
    // i16.
    for (int b = 0; b < BUCKETS; ++b)
        net->output_bias[b] = quantised<i32>(model.output_bias(b), float(nnue::QA) * nnue::QB);
    return net;
}

}  // namespace kestrovane::train
