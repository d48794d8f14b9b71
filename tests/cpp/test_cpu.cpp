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

}  // namespace
}  // namespace kestrovane
