// The bench signature: the bench positions searched to the bench depth after clearing the table
// must visit exactly the recorded number of nodes. Any change of search, evaluation or ordering
// behaviour changes it; so does undefined behaviour in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

const std::string BENCH_DIR = std::string(TEST_DATA_DIR) + "/../../bench/";

TEST(Bench, NodeCountMatchesTheSignature) {
    std::ifstream positions(BENCH_DIR + "positions.fen");
    std::ifstream signature_file(BENCH_DIR + "SIGNATURE");
    ASSERT_TRUE(positions && signature_file);
    u64 signature = 0;
    signature_file >> signature;

    i32 depth = 0;
    std::vector<Position> bench;
    for (std::string line; std::getline(positions, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("depth ", 0) == 0)
            depth = std::atoi(line.c_str() + 6);
        else
            bench.push_back(testing::parse(line));
    }
    ASSERT_GT(depth, 0);
    ASSERT_GE(bench.size(), 30u);

    engine::clear_table();
    u64 nodes = 0;
    for (Position& pos : bench) nodes += engine::search(pos, engine::depth_limits(depth)).nodes;
    EXPECT_EQ(nodes, signature);
}

}  // namespace
}  // namespace kestrovane
