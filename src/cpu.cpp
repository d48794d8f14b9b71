#include "cpu.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kestrovane::cpu {

namespace {

struct Feature {
    const char* name;
    bool extended;  // in leaf 0x80000001's ECX rather than leaf 1's
    u32 bit;
};

// x86-64-v2 beyond the baseline, named as the compilers' -m options name them.
constexpr Feature NEEDED[] = {
    {"cx16", false, 1u << 13},   {"sahf", true, 1u << 0},     {"popcnt", false, 1u << 23},
    {"sse3", false, 1u << 0},    {"sse4.1", false, 1u << 19}, {"sse4.2", false, 1u << 20},
    {"ssse3", false, 1u << 9},
};

// Appends `text` at `used` within `out`; names always fit, since all of them together do.
void append(MissingFeatures& out, unsigned& used, const char* text) {
    while (*text != '\0' && used + 1 < sizeof out.names) out.names[used++] = *text++;
    out.names[used] = '\0';
}

}  // namespace

CpuidWords read_cpuid() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    CpuidWords words{0, 0};
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) words.basic_ecx = ecx;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0) words.extended_ecx = ecx;
    return words;
#else
    return {~0u, ~0u};
#endif
}

MissingFeatures missing_features(CpuidWords words) {
    MissingFeatures missing{};
    unsigned used = 0;
    for (const Feature& feature : NEEDED) {
        const u32 word = feature.extended ? words.extended_ecx : words.basic_ecx;
        if ((word & feature.bit) != 0) continue;
        if (used > 0) append(missing, used, ", ");
        append(missing, used, feature.name);
    }
    return missing;
}

MissingFeatures missing_cpu_features() { return missing_features(read_cpuid()); }

AvxWords read_avx_words() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    AvxWords words{0, 0, 0};
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) words.basic_ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) words.leaf7_ebx = ebx;
    // XGETBV faults unless the system has enabled it, which OSXSAVE reports.
    if ((words.basic_ecx & (1u << 27)) != 0) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = u64{high} << 32 | low;
    }
    return words;
#else
    return {0, 0, 0};
#endif
}

bool avx2_usable(AvxWords words) {
    constexpr u32 OSXSAVE = 1u << 27, AVX = 1u << 28, AVX2 = 1u << 5;
    constexpr u64 SSE_AND_YMM_STATE = 0b110;
    return (words.basic_ecx & (OSXSAVE | AVX)) == (OSXSAVE | AVX) &&
           (words.leaf7_ebx & AVX2) != 0 && (words.xcr0 & SSE_AND_YMM_STATE) == SSE_AND_YMM_STATE;
}

bool has_avx2() { return avx2_usable(read_avx_words()); }

}  // namespace kestrovane::cpu
