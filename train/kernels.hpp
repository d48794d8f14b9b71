// The trainer's inner loops over one accumulator's HIDDEN floats. Every sum runs in an order fixed
// by the source (element by element, or in LANES fixed partial sums), never one the compiler or
// the processor picks, and no multiply-add is fused, so that a loop's AVX2 and baseline
// versions (one chosen at load time) compute the same floats.
#pragma once

#include "model.hpp"

namespace kestrovane::train {

// acc = the feature bias + the columns of the `count` inputs of `features`.
void accumulate(const Model& model, const u16* features, int count, float* acc);

// The network's output from the two accumulators, the side to move's first, through `bucket`.
float output_of(const Model& model, const float* us, const float* them, int bucket);

// One half's share of the backward pass for a sample whose output has gradient g: adds
// g * screlu(acc) to the output weights' gradient and writes the accumulator's gradient, for the
// half's output weights w.
void backward_half(const float* w, const float* acc, float g, float* w_gradient,
                   float* acc_gradient);

// sum[i] += add[i].
void add_to(float* sum, const float* add);

// AdamW on n parameters with gradient g: moments m and v, the step's learning rate, bias
// corrections and decoupled weight decay; then each parameter held within ±limit.
struct AdamStep {
    float lr;
    float beta1;
    float beta2;
    float correction1;  // 1 / (1 - beta1^t)
    float correction2;  // 1 / (1 - beta2^t)
    float epsilon;
};
void adamw(float* w, float* m, float* v, const float* g, std::size_t n, const AdamStep& step,
           float decay, float limit);

}  // namespace kestrovane::train
