// The engine's own random numbers, for choices that must come out the same on every machine:
// SplitMix64, whose whole state is one word, so that a seed fixes every draw.
#pragma once

#include "types.hpp"

namespace kestrovane {

// SplitMix64's finaliser: every input bit moves about half the output bits.
constexpr u64 mix64(u64 x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The generator: a counter stepped by the golden ratio, each step finalised.
struct SplitMix64 {
    u64 state;

    constexpr u64 next() { return mix64(state += 0x9E3779B97F4A7C15ULL); }

    // A draw in 0..n-1 (n at least 1), biased by at most n / 2^64.
    constexpr u64 below(u64 n) { return next() % n; }
};

}  // namespace kestrovane
