// The bench signatures: the bench positions searched to the bench depth after clearing the table
// must visit exactly the recorded number of nodes, by the classical evaluation and by the
// embedded network. Any change of search, evaluation or ordering behaviour changes them (the
// network's also with the embedded network); so does undefined behaviour in the sanitizer build.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "bench.hpp"

namespace kestrovane {
namespace {

struct Signature {
    Evaluation evaluation;
    const char* file;
};

void PrintTo(const Signature& s, std::ostream* os) { *os << s.file; }

class Bench : public ::testing::TestWithParam<Signature> {};

TEST_P(Bench, NodeCountMatchesTheSignature) {
    std::ifstream signature_file(std::string(TEST_DATA_DIR) + "/../../bench/" + GetParam().file);
    ASSERT_TRUE(signature_file);
    u64 signature = 0;
    signature_file >> signature;
    engine::use_embedded_network();
    EXPECT_EQ(engine::bench(GetParam().evaluation).nodes, signature);
}

INSTANTIATE_TEST_SUITE_P(Evaluations, Bench,
                         ::testing::Values(Signature{Evaluation::Classical, "SIGNATURE"},
                                           Signature{Evaluation::Network, "SIGNATURE_NNUE"}),
                         [](const auto& info) {
                             return info.param.evaluation == Evaluation::Classical ? "Classical"
                                                                                   : "Network";
                         });

}  // namespace
}  // namespace kestrovane
