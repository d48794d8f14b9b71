// The processor check that runs before any code built for x86-64-v2: which instructions the build
// relies on that this processor lacks. cpu.cpp is compiled for baseline x86-64 and without
// link-time optimisation, so the check itself runs on every x86-64 processor. Its interface is
// plain data and free functions, with nothing inline that a v2 translation unit could share.
#pragma once

#include "types.hpp"

namespace kestrovane::cpu {

// The two CPUID words that name the x86-64-v2 instructions: leaf 1's ECX and leaf 0x80000001's.
struct CpuidWords {
    u32 basic_ecx;
    u32 extended_ecx;
};

// The instructions missing, as ", "-separated lower-case names ("popcnt, sse4.2"); an empty text
// when nothing is missing.
struct MissingFeatures {
    char names[96];
};

// This processor's words; all bits set on other architectures, whose builds need nothing extra.
CpuidWords read_cpuid();

// What `words` lacks of what this build needs.
MissingFeatures missing_features(CpuidWords words);

// What this processor lacks of what this build needs.
MissingFeatures missing_cpu_features();

// What says whether AVX2 code can run: leaf 1's ECX (AVX, and OSXSAVE: the system saves
// extended state), leaf 7's EBX (AVX2) and, where OSXSAVE is set, XCR0 (which state it saves).
struct AvxWords {
    u32 basic_ecx;
    u32 leaf7_ebx;
    u64 xcr0;
};

// This processor's words; zero on other architectures.
AvxWords read_avx_words();

// Whether `words` allow AVX2: the instructions, and the system saving the YMM registers.
bool avx2_usable(AvxWords words);

// Whether this processor and its system run AVX2 code.
bool has_avx2();

}  // namespace kestrovane::cpu
