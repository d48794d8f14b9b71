// The network's inner loops, once in plain C++ and once per instruction set, chosen once at
// start-up from what the processor has. Every path computes the same exact integers: the
// accumulators in wrapping i16 arithmetic, the output sum exactly (see kernels.cpp).
#pragma once

#include <string_view>

#include "nnue/network.hpp"

namespace kestrovane::nnue {

enum class Kernels : u8 { Scalar, Sse41, Avx2 };

inline constexpr Kernels ALL_KERNELS[] = {Kernels::Scalar, Kernels::Sse41, Kernels::Avx2};

// "scalar", "sse4.1", "avx2".
std::string_view kernels_name(Kernels kernels);

// Whether this processor (and this build) can run the path.
bool kernels_supported(Kernels kernels);

// The path in use: the fastest the processor has, until set_kernels chooses another.
Kernels active_kernels();

// Makes `kernels` the path of every accumulator stack reset and every evaluate_full from now
// on, for the tests and the benchmark; false, changing nothing, when the processor lacks it.
bool set_kernels(Kernels kernels);

// One path's loops over a network's HIDDEN lanes.
struct KernelTable {
    // out = in + the added columns - the removed ones, in and out apart.
    void (*update)(i16* out, const i16* in, const i16* const* added, int added_count,
                   const i16* const* removed, int removed_count);
    // sum_i clamp(us[i], 0, QA)^2 w[i] + sum_i clamp(them[i], 0, QA)^2 w[HIDDEN + i], exactly.
    i64 (*output)(const i16* us, const i16* them, const i16* weights);
};

// The loops of the path in use.
const KernelTable& active_kernel_table();

}  // namespace kestrovane::nnue
