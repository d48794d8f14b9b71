// Seeded random networks of the real architecture for the tests: weights in a trained network's
// ranges, or at the bounds the kernels rely on. Drawn by the engine's own generator, not a
// library distribution, so that a seed gives the same weights with every standard library.
#pragma once

#include <memory>

#include "nnue/network.hpp"
#include "random.hpp"

namespace kestrovane::nnue {

// Ranges of the weights drawn uniformly, in quantised units.
struct RandomRanges {
    i16 feature_weight;  // feature weights in [-feature_weight, feature_weight]
    i16 bias_low;        // feature biases in [bias_low, bias_high]
    i16 bias_high;
    i16 output_weight;  // output weights in [-output_weight, output_weight], at most 127
    i32 output_bias;    // the output biases in [-output_bias, output_bias]
};

// About what a trained network holds: feature weights within +-0.08 and output weights within
// +-0.3 of their float units, biases small. Over positions from play its scores spread about
// 120 centipawns around a few tens, the scale of a real evaluation.
inline constexpr RandomRanges REALISTIC{20, 0, 48, 20, QA * QB / 4};

inline std::unique_ptr<Network> random_network(u64 seed, const RandomRanges& ranges) {
    SplitMix64 draws{seed};
    const auto uniform = [&draws](i64 low, i64 high) {
        return low + static_cast<i64>(draws.below(static_cast<u64>(high - low + 1)));
    };
    auto net = std::make_unique<Network>();
    for (i16& w : net->feature_weights)
        w = static_cast<i16>(uniform(-ranges.feature_weight, ranges.feature_weight));
    for (i16& b : net->feature_bias)
        b = static_cast<i16>(uniform(ranges.bias_low, ranges.bias_high));
    for (i16& w : net->output_weights)
        w = static_cast<i16>(uniform(-ranges.output_weight, ranges.output_weight));
    for (i32& b : net->output_bias)
        b = static_cast<i32>(uniform(-ranges.output_bias, ranges.output_bias));
    return net;
}

}  // namespace kestrovane::nnue
