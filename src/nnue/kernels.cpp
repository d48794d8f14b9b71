#include "nnue/kernels.hpp"

#include <algorithm>
#include <atomic>

#include "cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrovane::nnue {

// Exactness of the output sum. clamp(acc, 0, QA) * w lies within +-QA * 127 = +-32385, an i16,
// so the multiply of 16-bit lanes loses nothing; the pairwise multiply-add then gives i32 lanes
// of two products of at most QA^2 * 127 = 8,258,175 each. Each SIMD lane sums the pairs of one
// accumulator (HIDDEN / width of them), far below 2^31; the lanes are added in i64, and the
// scalar path sums in i64 throughout. Every path so computes the same exact integer.
inline constexpr i64 LARGEST_PRODUCT = i64{QA} * QA * OUTPUT_WEIGHT_LIMIT;
static_assert(2 * LARGEST_PRODUCT * (HIDDEN / 8) < (i64{1} << 31), "an SSE lane could overflow");
static_assert(2 * LARGEST_PRODUCT * (HIDDEN / 16) < (i64{1} << 31), "an AVX2 lane could overflow");
static_assert(HIDDEN % 128 == 0, "the kernels walk the accumulator in blocks of 128 lanes");

namespace {

// --- Plain C++: the reference ----------------------------------------------------------------

void update_scalar(i16* out, const i16* in, const i16* const* added, int added_count,
                   const i16* const* removed, int removed_count) {
    std::copy(in, in + HIDDEN, out);
    // Modulo 2^16 at each step, as the SIMD paths' 16-bit lanes wrap.
    for (int a = 0; a < added_count; ++a)
        for (int i = 0; i < HIDDEN; ++i) out[i] = static_cast<i16>(out[i] + added[a][i]);
    for (int r = 0; r < removed_count; ++r)
        for (int i = 0; i < HIDDEN; ++i) out[i] = static_cast<i16>(out[i] - removed[r][i]);
}

i64 output_scalar(const i16* us, const i16* them, const i16* weights) {
    i64 sum = 0;
    for (int i = 0; i < HIDDEN; ++i) {
        const i64 c_us = std::clamp<i32>(us[i], 0, QA), c_them = std::clamp<i32>(them[i], 0, QA);
        sum += c_us * c_us * weights[i] + c_them * c_them * weights[HIDDEN + i];
    }
    return sum;
}

#if defined(__x86_64__)

// --- SSE4.1, the build's baseline ------------------------------------------------------------

// Eight registers of eight lanes at a time: the block stays in registers while every column
// is added.
constexpr int SSE_BLOCK = 8 * 8;

void update_sse41(i16* out, const i16* in, const i16* const* added, int added_count,
                  const i16* const* removed, int removed_count) {
    for (int base = 0; base < HIDDEN; base += SSE_BLOCK) {
        __m128i r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + base + 8 * j));
        for (int a = 0; a < added_count; ++a)
            for (int j = 0; j < 8; ++j)
                r[j] = _mm_add_epi16(
                    r[j],
                    _mm_load_si128(reinterpret_cast<const __m128i*>(added[a] + base + 8 * j)));
        for (int s = 0; s < removed_count; ++s)
            for (int j = 0; j < 8; ++j)
                r[j] = _mm_sub_epi16(
                    r[j],
                    _mm_load_si128(reinterpret_cast<const __m128i*>(removed[s] + base + 8 * j)));
        for (int j = 0; j < 8; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(out + base + 8 * j), r[j]);
    }
}

// The i32 lanes of sum_i clamp(acc[i], 0, QA)^2 w[i] over one accumulator.
inline __m128i screlu_dot_sse41(const i16* acc, const i16* w) {
    const __m128i zero = _mm_setzero_si128(), qa = _mm_set1_epi16(QA);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < HIDDEN; i += 8) {
        const __m128i c = _mm_min_epi16(
            _mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(acc + i)), zero), qa);
        const __m128i cw =
            _mm_mullo_epi16(c, _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(cw, c));
    }
    return sum;
}

inline i64 lanes_sum(__m128i v) {
    return i64{_mm_cvtsi128_si32(v)} + _mm_extract_epi32(v, 1) + _mm_extract_epi32(v, 2) +
           _mm_extract_epi32(v, 3);
}

i64 output_sse41(const i16* us, const i16* them, const i16* weights) {
    return lanes_sum(screlu_dot_sse41(us, weights)) +
           lanes_sum(screlu_dot_sse41(them, weights + HIDDEN));
}

// --- AVX2, where the processor has it --------------------------------------------------------

constexpr int AVX2_BLOCK = 8 * 16;

[[gnu::target("avx2")]] void update_avx2(i16* out, const i16* in, const i16* const* added,
                                         int added_count, const i16* const* removed,
                                         int removed_count) {
    for (int base = 0; base < HIDDEN; base += AVX2_BLOCK) {
        __m256i r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + base + 16 * j));
        for (int a = 0; a < added_count; ++a)
            for (int j = 0; j < 8; ++j)
                r[j] = _mm256_add_epi16(
                    r[j],
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(added[a] + base + 16 * j)));
        for (int s = 0; s < removed_count; ++s)
            for (int j = 0; j < 8; ++j)
                r[j] = _mm256_sub_epi16(r[j], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                  removed[s] + base + 16 * j)));
        for (int j = 0; j < 8; ++j)
            _mm256_store_si256(reinterpret_cast<__m256i*>(out + base + 16 * j), r[j]);
    }
}

[[gnu::target("avx2")]] inline __m256i screlu_dot_avx2(const i16* acc, const i16* w) {
    const __m256i zero = _mm256_setzero_si256(), qa = _mm256_set1_epi16(QA);
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < HIDDEN; i += 16) {
        const __m256i c = _mm256_min_epi16(
            _mm256_max_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(acc + i)), zero),
            qa);
        const __m256i cw =
            _mm256_mullo_epi16(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(w + i)));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(cw, c));
    }
    return sum;
}

[[gnu::target("avx2")]] i64 output_avx2(const i16* us, const i16* them, const i16* weights) {
    const __m256i a = screlu_dot_avx2(us, weights), b = screlu_dot_avx2(them, weights + HIDDEN);
    return lanes_sum(_mm256_castsi256_si128(a)) + lanes_sum(_mm256_extracti128_si256(a, 1)) +
           lanes_sum(_mm256_castsi256_si128(b)) + lanes_sum(_mm256_extracti128_si256(b, 1));
}

#endif

constexpr KernelTable SCALAR{update_scalar, output_scalar};
#if defined(__x86_64__)
constexpr KernelTable SSE41{update_sse41, output_sse41};
constexpr KernelTable AVX2{update_avx2, output_avx2};
#endif

const KernelTable* table_of(Kernels kernels) {
    switch (kernels) {
#if defined(__x86_64__)
        case Kernels::Avx2:
            return &AVX2;
        case Kernels::Sse41:
            return &SSE41;
#endif
        default:
            return &SCALAR;
    }
}

Kernels fastest_supported() {
    return kernels_supported(Kernels::Avx2)    ? Kernels::Avx2
           : kernels_supported(Kernels::Sse41) ? Kernels::Sse41
                                               : Kernels::Scalar;
}

// The choice, made at the first use: the processor is asked once.
std::atomic<Kernels>& chosen() {
    static std::atomic<Kernels> kernels{fastest_supported()};
    return kernels;
}

}  // namespace

std::string_view kernels_name(Kernels kernels) {
    switch (kernels) {
        case Kernels::Avx2:
            return "avx2";
        case Kernels::Sse41:
            return "sse4.1";
        case Kernels::Scalar:
            break;
    }
    return "scalar";
}

bool kernels_supported(Kernels kernels) {
    switch (kernels) {
#if defined(__x86_64__)
        // The build's baseline includes SSE4.1, and the processor check has already passed.
        case Kernels::Sse41:
            return true;
        case Kernels::Avx2: {
            static const bool avx2 = cpu::has_avx2();
            return avx2;
        }
#endif
        case Kernels::Scalar:
            return true;
        default:
            return false;
    }
}

Kernels active_kernels() { return chosen().load(std::memory_order_relaxed); }

bool set_kernels(Kernels kernels) {
    if (!kernels_supported(kernels)) return false;
    chosen().store(kernels, std::memory_order_relaxed);
    return true;
}

const KernelTable& active_kernel_table() { return *table_of(active_kernels()); }

}  // namespace kestrovane::nnue
