// The time rule and the search plan of `go`: budgets that never spend the clock, and the limits
// each parameter puts on the engine's driver or on the program's own hooks.
#include <gtest/gtest.h>

#include "engine.hpp"
#include "plan.hpp"

namespace kestrovane::uci {
namespace {

struct ClockCase {
    u64 time_left;
    u64 increment;
    std::optional<u64> moves_to_go;
    u64 overhead;
    TimePlan expected;
};

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, FollowsTheRule) {
    const ClockCase& c = GetParam();
    const TimePlan plan = plan_clock(c.time_left, c.increment, c.moves_to_go, c.overhead);
    EXPECT_EQ(plan, c.expected);
    // Whatever the clock: the hard cap leaves three quarters of what remains after the overhead.
    const u64 remaining = c.time_left > c.overhead ? c.time_left - c.overhead : 0;
    EXPECT_LE(plan.hard_ms, remaining / 4);
    EXPECT_LE(plan.soft_ms, plan.hard_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ClockTest,
    ::testing::Values(
        // 10+0.1 at the start: 9970 / 40 + 50.
        ClockCase{10000, 100, std::nullopt, 30, {299, 897}},
        // 1+0.01 late in the game: 3 x soft is under a quarter of the time left.
        ClockCase{400, 10, std::nullopt, 30, {14, 42}},
        // 50 ms and no increment: a quarter of the 20 ms left after the overhead.
        ClockCase{50, 0, std::nullopt, 30, {0, 0}},
        ClockCase{50, 0, std::nullopt, 0, {1, 3}},
        // Nothing left but the increment: the increment is not there yet.
        ClockCase{20, 1000, std::nullopt, 30, {0, 0}},
        // One move to the time control: a quarter of what remains, not all of it.
        ClockCase{60000, 0, 1, 30, {14992, 14992}},
        ClockCase{60000, 0, 20, 30, {2998, 8994}},
        // movestogo beyond the horizon counts as 40.
        ClockCase{60000, 0, 400, 30, {1499, 4497}},
        // Huge clocks do not overflow.
        ClockCase{u64{1} << 62, u64{1} << 62, std::nullopt, 0,
                  {u64{1} << 60, u64{1} << 60}}));

GoParams clock_for_white(u64 time_left) {
    GoParams go;
    go.time[0] = time_left;
    return go;
}

TEST(PlanSearch, ClockOfTheSideToMoveOnly) {
    const GoParams go = clock_for_white(10000);
    const SearchPlan white = plan_search(go, Color::White, 30);
    EXPECT_EQ(white.limits.soft_ms, 249u);
    EXPECT_EQ(white.limits.hard_ms, 747u);
    // Black's clock is missing: no time left, the move comes at the first clock poll.
    const SearchPlan black = plan_search(go, Color::Black, 30);
    EXPECT_EQ(black.limits.soft_ms, 0u);
    EXPECT_EQ(black.limits.hard_ms, 0u);
    // No clock at all is an untimed search.
    const SearchPlan untimed = plan_search(GoParams{}, Color::Black, 30);
    EXPECT_EQ(untimed.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_EQ(untimed.limits.max_depth, engine::MAX_DEPTH);
}

TEST(PlanSearch, AGoThatWaitedHasLessTime) {
    const SearchPlan plan = plan_search(clock_for_white(10000), Color::White, 30);
    const SearchLimits late = started_late(plan.limits, 200);
    EXPECT_EQ(late.soft_ms, 49u);
    EXPECT_EQ(late.hard_ms, 547u);
    EXPECT_EQ(started_late(plan.limits, 5000).hard_ms, 0u);
    const SearchLimits untimed = started_late(engine::depth_limits(9), 200);
    EXPECT_EQ(untimed.hard_ms, engine::NO_LIMIT);
    EXPECT_EQ(untimed.max_depth, 9);
}

TEST(PlanSearch, MoveTimeAndClockTogetherTakeTheTighterLimits) {
    GoParams go = clock_for_white(10000);
    go.move_time = 500;
    const SearchPlan plan = plan_search(go, Color::White, 30);
    EXPECT_EQ(plan.limits.soft_ms, 249u);
    EXPECT_EQ(plan.limits.hard_ms, 470u);
}

TEST(PlanSearch, PonderAndInfiniteLeaveTheClockToTheHooks) {
    GoParams go = clock_for_white(10000);
    go.ponder = true;
    const SearchPlan ponder = plan_search(go, Color::White, 30);
    EXPECT_EQ(ponder.limits.hard_ms, engine::NO_LIMIT);
    ASSERT_TRUE(ponder.ponder_clock);
    EXPECT_EQ(ponder.ponder_clock->hard_ms, 747u);

    go.ponder = false;
    go.infinite = true;
    const SearchPlan infinite = plan_search(go, Color::White, 30);
    EXPECT_EQ(infinite.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_FALSE(infinite.ponder_clock);
    EXPECT_TRUE(infinite.infinite);
}

TEST(PlanSearch, DepthNodesAndMate) {
    GoParams go;
    go.depth = 500;
    go.nodes = 12345;
    const SearchPlan plan = plan_search(go, Color::White, 30);
    EXPECT_EQ(plan.limits.max_depth, engine::MAX_DEPTH);
    EXPECT_EQ(plan.limits.max_nodes, 12345u);
    EXPECT_EQ(plan.node_cap, 12345u);

    GoParams mate;
    mate.mate = 3;
    const SearchPlan mate_plan = plan_search(mate, Color::Black, 30);
    EXPECT_EQ(mate_plan.mate_moves, 3);
    EXPECT_EQ(mate_plan.limits.max_depth, 8);
    EXPECT_EQ(mate_plan.node_cap, engine::NO_LIMIT);
}

}  // namespace
}  // namespace kestrovane::uci
