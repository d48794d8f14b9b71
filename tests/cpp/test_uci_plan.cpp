// The time rule and the search plan of `go`: budgets that never spend the clock, the stop that
// the search's signals decide after each iteration, and the limits each parameter puts on the
// engine's driver.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine.hpp"
#include "plan.hpp"
#include "score.hpp"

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
    // Whatever the clock: the hard cap leaves three quarters of what remains after the overhead,
    // or with one or two moves to go, a half or two thirds.
    const u64 remaining = c.time_left > c.overhead ? c.time_left - c.overhead : 0;
    const u64 share = c.moves_to_go && *c.moves_to_go <= 2 ? *c.moves_to_go + 1 : 4;
    EXPECT_LE(plan.hard_ms, remaining / share);
    EXPECT_LE(plan.soft_ms, plan.hard_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ClockTest,
    ::testing::Values(
        // 10+0.1 at the start: 9970 / 25 + 75, and five times that.
        ClockCase{10000, 100, std::nullopt, 30, {473, 2365}},
        // 1+0.01 late in the game: the cap, a quarter of the 370 ms left, holds.
        ClockCase{400, 10, std::nullopt, 30, {21, 92}},
        // 50 ms and no increment: nothing to aim at after the overhead, the move comes at once.
        ClockCase{50, 0, std::nullopt, 30, {0, 0}},
        ClockCase{50, 0, std::nullopt, 0, {2, 10}},
        // 1 ms left.
        ClockCase{1, 0, std::nullopt, 0, {0, 0}},
        // Nothing left but the increment: the increment is not there yet.
        ClockCase{20, 1000, std::nullopt, 30, {0, 0}},
        // A huge increment on a short clock: the cap holds, a quarter of what remains.
        ClockCase{1000, 100000, std::nullopt, 30, {242, 242}},
        // One move to the time control: half of what remains, not all of it; two: a third.
        ClockCase{60000, 0, 1, 30, {29985, 29985}},
        ClockCase{60000, 0, 2, 30, {19990, 19990}},
        ClockCase{60000, 0, 20, 30, {2998, 14990}},
        // movestogo beyond the horizon counts as 25, as in sudden death.
        ClockCase{60000, 0, 400, 30, {2398, 11990}},
        // Sudden death at 60+0.
        ClockCase{60000, 0, std::nullopt, 100, {2396, 11980}},
        // Huge clocks do not overflow.
        ClockCase{u64{1} << 62, u64{1} << 62, std::nullopt, 0,
                  {u64{1} << 60, u64{1} << 60}}));

// Iterations' signals with the defaults of a quiet search: the best move just held for a third
// iteration (100%), the score unchanged, each iteration twice as long as the one before.
IterationSignals quiet(u64 elapsed_ms) {
    return {10, 20, 20, 3, elapsed_ms, elapsed_ms / 2, elapsed_ms / 4};
}

struct StopCase {
    const char* what;
    TimePlan plan;
    IterationSignals signals;
    u64 aimed;
    bool stop;
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, DecidesAfterTheIteration) {
    const StopCase& c = GetParam();
    EXPECT_EQ(aimed_ms(c.plan, c.signals), c.aimed) << c.what;
    EXPECT_EQ(stop_after_iteration(c.plan, c.signals), c.stop) << c.what;
}

IterationSignals with_stability(IterationSignals signals, i32 stable) {
    signals.stable_iterations = stable;
    return signals;
}

IterationSignals with_scores(IterationSignals signals, i32 previous, i32 score) {
    signals.previous_score = previous;
    signals.score = score;
    return signals;
}

IterationSignals with_lengths(IterationSignals signals, u64 last, u64 previous) {
    signals.last_iteration_ms = last;
    signals.previous_iteration_ms = previous;
    return signals;
}

IterationSignals at_depth(IterationSignals signals, i32 depth, i32 score) {
    signals.depth = depth;
    signals.score = signals.previous_score = score;
    return signals;
}

constexpr TimePlan PLAN{1000, 5000};

INSTANTIATE_TEST_SUITE_P(
    Signals, StopTest,
    ::testing::Values(
        StopCase{"quiet, soft time not reached", PLAN, quiet(900), 1000, false},
        StopCase{"quiet, soft time reached", PLAN, quiet(1000), 1000, true},
        StopCase{"best move changed at the last depth", PLAN, with_stability(quiet(1400), 1),
                 1500, false},
        StopCase{"best move held for six depths", PLAN, with_stability(quiet(700), 6), 650,
                 true},
        StopCase{"best move held for twenty depths", PLAN, with_stability(quiet(600), 20), 650,
                 false},
        StopCase{"score dropped a pawn", PLAN, with_scores(quiet(1400), 50, -50), 1500, false},
        StopCase{"score dropped 40 cp", PLAN, with_scores(quiet(1100), 50, 10), 1200, false},
        StopCase{"score rose", PLAN, with_scores(quiet(1000), -50, 50), 1000, true},
        StopCase{"changed and dropped: 150% x 150%", PLAN,
                 with_scores(with_stability(quiet(2000), 1), 0, -300), 2250, false},
        StopCase{"the next depth can finish before hard", PLAN,
                 with_lengths(with_stability(quiet(1400), 1), 1000, 500), 1500, false},
        StopCase{"the next depth cannot finish before hard", PLAN,
                 with_lengths(with_stability(quiet(1400), 1), 1000, 250), 1500, true},
        StopCase{"growth held at 1.5 at least", PLAN,
                 with_lengths(with_stability(quiet(2900), 1), 1400, 1400), 1500, true},
        StopCase{"a first iteration is taken to double", PLAN,
                 with_lengths(quiet(100), 2600, 0), 1000, true},
        StopCase{"a mate proven for the side to move", PLAN,
                 at_depth(quiet(0), 6, MATE_SCORE - 5), 1000, true},
        StopCase{"a mate beyond the depth searched", PLAN,
                 at_depth(quiet(0), 6, MATE_SCORE - 9), 1000, false},
        StopCase{"being mated", PLAN, at_depth(quiet(0), 6, 5 - MATE_SCORE), 1000, false},
        StopCase{"1 ms left: the plan is empty", plan_clock(1, 0, std::nullopt, 0), quiet(0), 0,
                 true},
        StopCase{"a huge increment: the cap holds", plan_clock(1000, 100000, std::nullopt, 30),
                 with_stability(quiet(200), 1), 242, true},
        StopCase{"movestogo 1 aims at the whole plan", plan_clock(60000, 0, 1, 30),
                 quiet(8000), 29985, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(Signals, StabilityAndTrendSteps) {
    const std::vector<i32> stability = {150, 150, 120, 100, 85, 75, 65, 65};
    for (i32 stable = 0; stable < 8; ++stable)
        EXPECT_EQ(stability_percent(stable), stability[static_cast<std::size_t>(stable)]);
    EXPECT_EQ(trend_percent(0, 0), 100);
    EXPECT_EQ(trend_percent(-30, 0), 115);
    EXPECT_EQ(trend_percent(-MATE_SCORE, MATE_SCORE), 150);
    EXPECT_EQ(trend_percent(MATE_SCORE, -MATE_SCORE), 100);
}

TEST(Signals, GatheredFromTheReports) {
    IterationHistory history;
    const Move a = Move(Square::E2, Square::E4, MoveFlag::DoublePush);
    const Move b = Move(Square::D2, Square::D4, MoveFlag::DoublePush);
    IterationSignals s = history.add(1, 30, a, 0, 0);
    EXPECT_EQ(s.stable_iterations, 1);
    EXPECT_EQ(s.previous_score, 30);
    EXPECT_EQ(s.last_iteration_ms, 0u);
    s = history.add(2, 20, a, 10, 15);
    EXPECT_EQ(s.stable_iterations, 2);
    EXPECT_EQ(s.previous_score, 30);
    EXPECT_EQ(s.last_iteration_ms, 10u);
    EXPECT_EQ(s.elapsed_ms, 15u);
    s = history.add(3, -40, b, 40, 45);
    EXPECT_EQ(s.stable_iterations, 1);
    EXPECT_EQ(s.score, -40);
    EXPECT_EQ(s.previous_score, 20);
    EXPECT_EQ(s.last_iteration_ms, 30u);
    EXPECT_EQ(s.previous_iteration_ms, 10u);
    EXPECT_EQ(s.depth, 3);
}

GoParams clock_for_white(u64 time_left) {
    GoParams go;
    go.time[0] = time_left;
    return go;
}

TEST(PlanSearch, ClockOfTheSideToMoveOnly) {
    const GoParams go = clock_for_white(10000);
    const SearchPlan white = plan_search(go, Color::White, 30);
    // The driver holds the hard limit; the time rule ends the search before it.
    EXPECT_EQ(white.limits.soft_ms, 1990u);
    EXPECT_EQ(white.limits.hard_ms, 1990u);
    EXPECT_EQ(white.clock, (TimePlan{398, 1990}));
    EXPECT_FALSE(white.ponder_hard_ms);
    // Black's clock is missing: no time left, the move comes at the first clock poll.
    const SearchPlan black = plan_search(go, Color::Black, 30);
    EXPECT_EQ(black.limits.soft_ms, 0u);
    EXPECT_EQ(black.limits.hard_ms, 0u);
    // No clock at all is an untimed search.
    const SearchPlan untimed = plan_search(GoParams{}, Color::Black, 30);
    EXPECT_EQ(untimed.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_EQ(untimed.limits.max_depth, engine::MAX_DEPTH);
    EXPECT_FALSE(untimed.clock);
}

TEST(PlanSearch, AGoThatWaitedHasLessTime) {
    const SearchPlan plan = plan_search(clock_for_white(10000), Color::White, 30);
    const SearchLimits late = started_late(plan.limits, 200);
    EXPECT_EQ(late.soft_ms, 1790u);
    EXPECT_EQ(late.hard_ms, 1790u);
    EXPECT_EQ(started_late(plan.limits, 5000).hard_ms, 0u);
    const SearchLimits untimed = started_late(engine::depth_limits(9), 200);
    EXPECT_EQ(untimed.hard_ms, engine::NO_LIMIT);
    EXPECT_EQ(untimed.max_depth, 9);
}

TEST(PlanSearch, MoveTimeIsSpentAndTightensAClock) {
    GoParams go = clock_for_white(10000);
    go.move_time = 500;
    const SearchPlan both = plan_search(go, Color::White, 30);
    EXPECT_EQ(both.limits.hard_ms, 470u);
    EXPECT_EQ(both.clock, (TimePlan{398, 470}));

    GoParams alone;
    alone.move_time = 500;
    const SearchPlan fixed = plan_search(alone, Color::White, 30);
    EXPECT_EQ(fixed.limits.soft_ms, 470u);
    EXPECT_EQ(fixed.limits.hard_ms, 470u);
    EXPECT_FALSE(fixed.clock);
}

TEST(PlanSearch, PonderAndInfiniteLeaveTheClockToTheHooks) {
    GoParams go = clock_for_white(10000);
    go.ponder = true;
    const SearchPlan ponder = plan_search(go, Color::White, 30);
    EXPECT_EQ(ponder.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_EQ(ponder.clock, (TimePlan{398, 1990}));
    EXPECT_EQ(ponder.ponder_hard_ms, 1990u);

    GoParams move_time;
    move_time.ponder = true;
    move_time.move_time = 500;
    const SearchPlan pondering_fixed = plan_search(move_time, Color::White, 30);
    EXPECT_EQ(pondering_fixed.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_FALSE(pondering_fixed.clock);
    EXPECT_EQ(pondering_fixed.ponder_hard_ms, 470u);

    go.ponder = false;
    go.infinite = true;
    const SearchPlan infinite = plan_search(go, Color::White, 30);
    EXPECT_EQ(infinite.limits.hard_ms, engine::NO_LIMIT);
    EXPECT_FALSE(infinite.clock);
    EXPECT_TRUE(infinite.infinite);
}

TEST(PlanSearch, DepthNodesAndMate) {
    GoParams go;
    go.depth = 500;
    go.nodes = 12345;
    const SearchPlan plan = plan_search(go, Color::White, 30);
    EXPECT_EQ(plan.limits.max_depth, engine::MAX_DEPTH);
    EXPECT_EQ(plan.limits.max_nodes, 12345u);
    EXPECT_EQ(plan.limits.mate_moves, 0);

    GoParams mate;
    mate.mate = 3;
    const SearchPlan mate_plan = plan_search(mate, Color::Black, 30);
    EXPECT_EQ(mate_plan.limits.mate_moves, 3);
    EXPECT_EQ(mate_plan.limits.max_depth, mate_search_depth(3));
    EXPECT_EQ(mate_plan.limits.max_nodes, engine::NO_LIMIT);
    // A depth given as well is the depth searched.
    mate.depth = 20;
    EXPECT_EQ(plan_search(mate, Color::Black, 30).limits.max_depth, 20);
}

}  // namespace
}  // namespace kestrovane::uci
