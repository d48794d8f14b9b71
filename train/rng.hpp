// The trainer's random numbers: one generator, the same sequence on every platform and standard
// library, so that a seed names one network (std's distributions differ between libraries).
#pragma once

#include <span>

#include "types.hpp"

namespace kestrovane::train {

// splitmix64's output function: a bijection of u64, each input bit mixed into every output bit.
constexpr u64 mix64(u64 x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return x ^ (x >> 31);
}

// splitmix64: a Weyl sequence through mix64.
struct Rng {
    u64 state;

    u64 next() { return mix64(state += 0x9E3779B97F4A7C15); }
    // Uniform in [lo, hi), from the top 24 bits: every float of the result is exact.
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() >> 40) * 0x1p-24f;
    }
    // Uniform below n; the modulo's bias is below n / 2^64, far under any effect it could have.
    u64 below(u64 n) { return next() % n; }
};

// Stream `stream` of the run seeded `seed`: the initial weights, or one epoch's order.
constexpr Rng stream_rng(u64 seed, u64 stream) { return Rng{mix64(seed) ^ mix64(~stream)}; }

// Fisher-Yates: a uniform permutation of `items` drawn from `rng`.
template <typename T>
void shuffle(std::span<T> items, Rng& rng) {
    for (std::size_t i = items.size(); i > 1; --i) {
        const std::size_t j = rng.below(i);
        std::swap(items[i - 1], items[j]);
    }
}

}  // namespace kestrovane::train
