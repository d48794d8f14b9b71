// The processor check's decision, on made-up CPUID words: no old processor is needed to see that
// it names exactly what is missing.
#include <gtest/gtest.h>

#include <string>

#include "cpu.hpp"

namespace kestrovane {
namespace {

constexpr u32 CX16 = 1u << 13, POPCNT = 1u << 23, SSE3 = 1u << 0, SSE41 = 1u << 19,
              SSE42 = 1u << 20, SSSE3 = 1u << 9, SAHF = 1u << 0;
constexpr u32 V2_BASIC = CX16 | POPCNT | SSE3 | SSE41 | SSE42 | SSSE3;

struct CpuCase {
    cpu::CpuidWords words;
    const char* missing;
};

class CpuCheck : public ::testing::TestWithParam<CpuCase> {};

INSTANTIATE_TEST_SUITE_P(
    Words, CpuCheck,
    ::testing::Values(CpuCase{{V2_BASIC, SAHF}, ""},
                      CpuCase{{V2_BASIC & ~POPCNT, SAHF}, "popcnt"},
                      CpuCase{{V2_BASIC, 0}, "sahf"},
                      CpuCase{{V2_BASIC & ~(SSE41 | SSE42), SAHF}, "sse4.1, sse4.2"},
                      CpuCase{{0, 0}, "cx16, sahf, popcnt, sse3, sse4.1, sse4.2, ssse3"}));

TEST_P(CpuCheck, NamesExactlyTheMissingInstructions) {
    const auto [words, missing] = GetParam();
    EXPECT_EQ(std::string(cpu::missing_features(words).names), missing);
}

// The machine running the tests runs the v2 build, so it has everything.
TEST(CpuCheck, ThisProcessorLacksNothing) {
    EXPECT_EQ(std::string(cpu::missing_cpu_features().names), "");
}

constexpr u32 OSXSAVE = 1u << 27, AVX = 1u << 28, AVX2 = 1u << 5;
constexpr u64 YMM_STATE = 0b110;

struct AvxCase {
    cpu::AvxWords words;
    bool usable;
};

class Avx2Check : public ::testing::TestWithParam<AvxCase> {};

// AVX2 needs the instructions and a system that saves the YMM registers across switches.
INSTANTIATE_TEST_SUITE_P(
    Words, Avx2Check,
    ::testing::Values(AvxCase{{OSXSAVE | AVX, AVX2, YMM_STATE}, true},
                      AvxCase{{~0u, ~0u, ~0ull}, true},
                      AvxCase{{OSXSAVE | AVX, 0, YMM_STATE}, false},
                      AvxCase{{OSXSAVE, AVX2, YMM_STATE}, false},
                      AvxCase{{AVX, AVX2, YMM_STATE}, false},
                      AvxCase{{OSXSAVE | AVX, AVX2, 0b010}, false},
                      AvxCase{{OSXSAVE | AVX, AVX2, 0b100}, false},
                      AvxCase{{0, 0, 0}, false}));

TEST_P(Avx2Check, NeedsTheInstructionsAndTheSavedState) {
    EXPECT_EQ(cpu::avx2_usable(GetParam().words), GetParam().usable);
}

}  // namespace
}  // namespace kestrovane
