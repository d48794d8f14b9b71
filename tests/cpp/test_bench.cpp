// The bench signature: the bench positions searched to the bench depth after clearing the table
// must visit exactly the recorded number of nodes. Any change of search, evaluation or ordering
// behaviour changes it; so does undefined behaviour in the sanitizer build.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "bench.hpp"

namespace kestrovane {
namespace {

TEST(Bench, NodeCountMatchesTheSignature) {
    std::ifstream signature_file(std::string(TEST_DATA_DIR) + "/../../bench/SIGNATURE");
    ASSERT_TRUE(signature_file);
    u64 signature = 0;
    signature_file >> signature;
    EXPECT_EQ(engine::bench().nodes, signature);
}

}  // namespace
}  // namespace kestrovane
