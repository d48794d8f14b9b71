#include "kernels.hpp"

#include <cmath>
#include <cstring>

namespace kestrovane::train {
namespace {

// The partial sums of a dot product: as many as an AVX2 register pair holds, in a vector type
// whose lanes each build splits into its registers alike.
constexpr int LANES = 16;
static_assert(HIDDEN % LANES == 0);
using Lanes = float __attribute__((vector_size(LANES * sizeof(float))));

}  // namespace

// Each loop is built twice and picked at load time by an ifunc resolver. ThreadSanitizer
// instruments the resolver, which the loader runs before the sanitizer's runtime exists, so that
// build keeps the baseline version alone.
#ifdef __SANITIZE_THREAD__
#define KESTROVANE_TRAIN_KERNEL
#else
#define KESTROVANE_TRAIN_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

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
float output_of(const Model& model, const float* us, const float* them, int bucket) {
    const float* w = model.output_weights(bucket);
    const Lanes zero = {}, one = zero + 1.0f;
    Lanes lanes = {};
    for (int i = 0; i < HIDDEN; i += LANES) {
        Lanes x, y, wx, wy;
        std::memcpy(&x, us + i, sizeof x);
        std::memcpy(&y, them + i, sizeof y);
        std::memcpy(&wx, w + i, sizeof wx);
        std::memcpy(&wy, w + HIDDEN + i, sizeof wy);
        x = x > zero ? x : zero;
        x = x < one ? x : one;
        y = y > zero ? y : zero;
        y = y < one ? y : one;
        lanes += x * x * wx + y * y * wy;
    }
    float sum = model.output_bias(bucket);
    for (int j = 0; j < LANES; ++j) sum += lanes[j];
    return sum;
}

KESTROVANE_TRAIN_KERNEL
void backward_half(const float* w, const float* acc, float g, float* w_gradient,
                   float* acc_gradient) {
    const Lanes zero = {}, one = zero + 1.0f, twice_g = zero + 2.0f * g;
    for (int i = 0; i < HIDDEN; i += LANES) {
        Lanes x, wi, sum;
        std::memcpy(&x, acc + i, sizeof x);
        std::memcpy(&wi, w + i, sizeof wi);
        std::memcpy(&sum, w_gradient + i, sizeof sum);
        x = x > zero ? x : zero;
        const Lanes inside = x < one ? twice_g * wi * x : zero;
        x = x < one ? x : one;
        sum += (zero + g) * x * x;
        std::memcpy(w_gradient + i, &sum, sizeof sum);
        // d screlu / d acc = 2x inside (0, 1), 0 where the clamp holds it (x is 0 below it).
        std::memcpy(acc_gradient + i, &inside, sizeof inside);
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
        const float low = updated > -limit ? updated : -limit;
        w[i] = low < limit ? low : limit;
    }
}

}  // namespace kestrovane::train
