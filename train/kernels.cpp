#include "kernels.hpp"

#include <algorithm>
#include <cmath>

namespace kestrovane::train {
namespace {

// The partial sums of a dot product: as many as an AVX2 register pair holds.
constexpr int LANES = 16;
static_assert(HIDDEN % LANES == 0);

}  // namespace

#define KESTROVANE_TRAIN_KERNEL __attribute__((target_clones("avx2", "default")))

KESTROVANE_TRAIN_KERNEL
void accumulate(const Model& model, const u16* features, int count, float* acc) {
    const float* bias = model.feature_bias();
    for (int i = 0; i < HIDDEN; ++i) acc[i] = bias[i];
    for (int n = 0; n < count; ++n) {
        const float* column = model.column(features[n]);
        for (int i = 0; i < HIDDEN; ++i) acc[i] += column[i];
    }
}

KESTROVANE_TRAIN_KERNEL
float output_of(const Model& model, const float* us, const float* them) {
    const float* w = model.output_weights();
    float lane[LANES] = {};
    for (int i = 0; i < HIDDEN; i += LANES)
        for (int j = 0; j < LANES; ++j) {
            const float x = std::clamp(us[i + j], 0.0f, 1.0f);
            const float y = std::clamp(them[i + j], 0.0f, 1.0f);
            lane[j] += x * x * w[i + j] + y * y * w[HIDDEN + i + j];
        }
    float sum = model.output_bias();
    for (int j = 0; j < LANES; ++j) sum += lane[j];
    return sum;
}

KESTROVANE_TRAIN_KERNEL
void backward_half(const float* w, const float* acc, float g, float* w_gradient,
                   float* acc_gradient) {
    for (int i = 0; i < HIDDEN; ++i) {
        const float x = std::clamp(acc[i], 0.0f, 1.0f);
        w_gradient[i] += g * x * x;
        // d screlu / d acc = 2x inside (0, 1), 0 where the clamp holds it.
        acc_gradient[i] = (acc[i] > 0.0f && acc[i] < 1.0f) ? 2.0f * g * w[i] * x : 0.0f;
    }
}

KESTROVANE_TRAIN_KERNEL
void add_to(float* sum, const float* add) {
    for (int i = 0; i < HIDDEN; ++i) sum[i] += add[i];
}

KESTROVANE_TRAIN_KERNEL
void adamw(float* w, float* m, float* v, const float* g, std::size_t n, const AdamStep& step,
           float decay, float limit) {
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = step.beta1 * m[i] + (1.0f - step.beta1) * g[i];
        v[i] = step.beta2 * v[i] + (1.0f - step.beta2) * g[i] * g[i];
        const float m_hat = m[i] * step.correction1;
        const float v_hat = v[i] * step.correction2;
        const float updated =
            w[i] - step.lr * (m_hat / (std::sqrt(v_hat) + step.epsilon) + decay * w[i]);
        w[i] = std::clamp(updated, -limit, limit);
    }
}

}  // namespace kestrovane::train
