// The search's evaluation cache: it answers exactly what evaluate() answers, whether the slot
// holds this position, another one or nothing yet.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "evalcache.hpp"
#include "fen.hpp"
#include "mirror.hpp"
#include "support.hpp"

namespace kestrovane {
namespace {

TEST(EvalCache, AnswersAsEvaluateOverRandomPlay) {
    const std::vector<Position> positions = testing::random_game_positions(16, 120, 77);
    ASSERT_GT(positions.size(), 1000u);
    auto cache = std::make_unique<EvalCache>();
    // Twice through: first mostly misses and evictions, then hits where slots survived.
    for (int pass = 0; pass < 2; ++pass)
        for (const Position& pos : positions)
            ASSERT_EQ(cache->evaluate(pos), evaluate(pos)) << to_fen(pos);
}

// Hashes are forced here to reach the edge cases: an empty slot whose initial key could be
// mistaken for a hash, and two positions that share a slot.
TEST(EvalCache, EmptySlotsAndSharedSlotsNeverAnswerForAnotherPosition) {
    const Position a = testing::parse("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    const Position b = testing::parse("3qk3/8/8/8/8/8/8/4K3 w - - 0 1");
    ASSERT_NE(evaluate(a), evaluate(b));
    for (const u64 hash : {u64{0}, u64{1}, ~u64{0}, ~u64{1}, u64{0x8000}, u64{0x123456789}}) {
        auto cache = std::make_unique<EvalCache>();
        Position first = a, second = b;
        first.hash = hash;
        second.hash = hash ^ (u64{1} << 40);  // same slot, another key
        EXPECT_EQ(cache->evaluate(first), evaluate(a)) << hash;
        EXPECT_EQ(cache->evaluate(second), evaluate(b)) << hash;
        EXPECT_EQ(cache->evaluate(first), evaluate(a)) << hash;
        EXPECT_EQ(cache->evaluate(first), evaluate(a)) << hash;
    }
}

}  // namespace
}  // namespace kestrovane
