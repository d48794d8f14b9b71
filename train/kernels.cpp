#include "kernels.hpp"

#include <cmath>

namespace kestrovane::train {
namespace {

// Eight floats, one AVX2 register (the baseline build splits it in two). A wider generic vector
// does not fit one register, and GCC lowers its selects (`a > b ? a : b`) to scalar code. The
// kernels read and write them in place, through a type that may alias floats at any alignment,
// and pass none to a function, whose ABI for them would differ between the clones.
constexpr int WIDTH = 8;
using Vec = float __attribute__((vector_size(WIDTH * sizeof(float))));
using Floats = float __attribute__((vector_size(WIDTH * sizeof(float)), aligned(4), may_alias));
// The partial sums of a dot product: two registers' worth, lanes 0 to 7 and 8 to 15.
constexpr int LANES = 2 * WIDTH;
static_assert(HIDDEN % LANES == 0);

const Floats& at(const float* from) { return *reinterpret_cast<const Floats*>(from); }
Floats& at(float* to) { return *reinterpret_cast<Floats*>(to); }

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
    const Vec zero = {}, one = zero + 1.0f;
    // Lane j of the sums adds the products of inputs j, j + 16, j + 32, ...
    Vec sums[2] = {};
    for (int i = 0; i < HIDDEN; i += LANES)
        for (int half = 0; half < 2; ++half) {
            const int k = i + half * WIDTH;
            Vec x = at(us + k), y = at(them + k);
            x = x > zero ? x : zero;
            x = x < one ? x : one;
            y = y > zero ? y : zero;
            y = y < one ? y : one;
            sums[half] += x * x * at(w + k) + y * y * at(w + HIDDEN + k);
        }
    float sum = model.output_bias(bucket);
    for (const Vec& lanes : sums)
        for (int j = 0; j < WIDTH; ++j) sum += lanes[j];
    return sum;
}

KESTROVANE_TRAIN_KERNEL
void backward_half(const float* w, const float* acc, float g, float* w_gradient,
                   float* acc_gradient) {
    const Vec zero = {}, one = zero + 1.0f, twice_g = zero + 2.0f * g;
    for (int i = 0; i < HIDDEN; i += WIDTH) {
        Vec x = at(acc + i);
        x = x > zero ? x : zero;
        // d screlu / d acc = 2x inside (0, 1), 0 where the clamp holds it (x is 0 below it).
        at(acc_gradient + i) = x < one ? twice_g * at(w + i) * x : zero;
        x = x < one ? x : one;
        at(w_gradient + i) += (zero + g) * x * x;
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
