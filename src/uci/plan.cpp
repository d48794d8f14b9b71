#include "plan.hpp"

#include <algorithm>

#include "engine.hpp"

namespace kestrovane::uci {

namespace {

// What is left of `time_ms` once `spent_ms` is gone, never below zero.
u64 left_after(u64 time_ms, u64 spent_ms) { return time_ms > spent_ms ? time_ms - spent_ms : 0; }

// Both plans at once: the tighter soft limit and the tighter hard one.
TimePlan tighter(const std::optional<TimePlan>& a, const TimePlan& b) {
    if (!a) return b;
    return {std::min(a->soft_ms, b.soft_ms), std::min(a->hard_ms, b.hard_ms)};
}

// The time the side to move may use, from its clock and from movetime; nothing when untimed.
std::optional<TimePlan> time_plan(const GoParams& go, Color side, u64 overhead_ms) {
    std::optional<TimePlan> plan;
    std::optional<u64> left = go.time[idx(side)];
    // A clock for the other side alone: this side's flag is taken as fallen, and it moves at once.
    if (!left && go.time[idx(~side)]) left = 0;
    if (left) plan = plan_clock(*left, go.increment[idx(side)], go.moves_to_go, overhead_ms);
    if (go.move_time) {
        const u64 usable = left_after(*go.move_time, overhead_ms);
        plan = tighter(plan, {usable, usable});
    }
    return plan;
}

}  // namespace

TimePlan plan_clock(u64 time_left_ms, u64 increment_ms, std::optional<u64> moves_to_go,
                    u64 overhead_ms) {
    const u64 remaining = left_after(time_left_ms, overhead_ms);
    const u64 horizon = moves_to_go ? std::clamp<u64>(*moves_to_go, 1, MAX_HORIZON)
                                    : SUDDEN_DEATH_HORIZON;
    const u64 soft = remaining / horizon + increment_ms / 2;
    // The smaller of 3 x soft and remaining / 4, without multiplying a huge soft limit.
    const u64 hard = soft > remaining / 12 ? remaining / 4 : soft * 3;
    return {std::min(soft, hard), hard};
}

SearchPlan plan_search(const GoParams& go, Color side, u64 overhead_ms) {
    i32 depth = go.depth.value_or(engine::MAX_DEPTH);
    if (go.mate && !go.depth) depth = 2 * *go.mate + 2;
    const std::optional<TimePlan> clock = time_plan(go, side, overhead_ms);

    SearchPlan plan{engine::depth_limits(depth), std::nullopt, go.nodes.value_or(engine::NO_LIMIT),
                    go.mate.value_or(0), go.infinite, go.ponder};
    // Thinking on the opponent's time costs nothing: the clock starts at ponderhit.
    if (clock && go.ponder)
        plan.ponder_clock = clock;
    else if (clock && !go.infinite)
        plan.limits = engine::timed_limits(clock->soft_ms, clock->hard_ms, depth);
    plan.limits.max_nodes = plan.node_cap;
    return plan;
}

SearchLimits started_late(SearchLimits limits, u64 late_ms) {
    if (limits.hard_ms == engine::NO_LIMIT) return limits;
    limits.soft_ms = left_after(limits.soft_ms, late_ms);
    limits.hard_ms = left_after(limits.hard_ms, late_ms);
    return limits;
}

}  // namespace kestrovane::uci
