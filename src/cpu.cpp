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

}  // namespace kestrovane::cpu
