#include "plan.hpp"

#include <algorithm>
#include <iterator>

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

// `value` x `percent` / 100, without overflow for any value up to 2^62 and percent up to 400.
u64 percent_of(u64 value, u64 percent) {
    return value / 100 * percent + value % 100 * percent / 100;
}

// The time the side to move may use: its clock's plan, tightened by movetime. Nothing when
// neither is given.
struct TimeLimits {
    std::optional<TimePlan> plan;
    bool from_clock = false;
};

TimeLimits time_limits(const GoParams& go, Color side, u64 overhead_ms) {
    TimeLimits limits;
    std::optional<u64> left = go.time[idx(side)];
    // A clock for the other side alone: this side's flag is taken as fallen, and it moves at once.
    if (!left && go.time[idx(~side)]) left = 0;
    if (left) {
        limits.plan = plan_clock(*left, go.increment[idx(side)], go.moves_to_go, overhead_ms);
        limits.from_clock = true;
    }
    if (go.move_time) {
        const u64 usable = left_after(*go.move_time, overhead_ms);
        limits.plan = tighter(limits.plan, {usable, usable});
    }
    return limits;
}

// The stability factor's steps, from an iteration whose best move is new to one it has held
// for six iterations or more.
constexpr i32 STABILITY_PERCENT[] = {150, 120, 100, 85, 75, 65};

}  // namespace

TimePlan plan_clock(u64 time_left_ms, u64 increment_ms, std::optional<u64> moves_to_go,
                    u64 overhead_ms) {
    const u64 remaining = left_after(time_left_ms, overhead_ms);
    const u64 horizon = moves_to_go ? std::clamp<u64>(*moves_to_go, 1, MAX_HORIZON)
                                    : SUDDEN_DEATH_HORIZON;
    const u64 soft = remaining / horizon + percent_of(increment_ms, INCREMENT_SHARE_PERCENT);
    const u64 cap = remaining / std::min<u64>(horizon + 1, 4);
    // The smaller of HARD_STRETCH x soft and the cap, without multiplying a huge soft limit.
    const u64 hard = soft > cap / HARD_STRETCH ? cap : soft * HARD_STRETCH;
    return {std::min(soft, hard), hard};
}

i32 stability_percent(i32 stable_iterations) {
    const i32 last = static_cast<i32>(std::size(STABILITY_PERCENT)) - 1;
    return STABILITY_PERCENT[std::clamp(stable_iterations - 1, 0, last)];
}

i32 trend_percent(i32 score, i32 previous_score) {
    const i32 drop = std::clamp(previous_score - score, 0, 100);
    return 100 + drop / 2;
}

u64 aimed_ms(const TimePlan& plan, const IterationSignals& signals) {
    const u64 percent =
        static_cast<u64>(stability_percent(signals.stable_iterations) *
                         trend_percent(signals.score, signals.previous_score) / 100);
    return std::min(plan.hard_ms, percent_of(plan.soft_ms, percent));
}

u64 predicted_next_ms(const IterationSignals& signals) {
    const u64 growth_percent =
        signals.previous_iteration_ms == 0
            ? 200
            : std::clamp<u64>(signals.last_iteration_ms * 100 / signals.previous_iteration_ms,
                              150, 400);
    return percent_of(signals.last_iteration_ms, growth_percent);
}

bool stop_after_iteration(const TimePlan& plan, const IterationSignals& signals) {
    if (mate_within(signals.score, signals.depth) || signals.elapsed_ms >= aimed_ms(plan, signals))
        return true;
    return predicted_next_ms(signals) > left_after(plan.hard_ms, signals.elapsed_ms);
}

IterationSignals IterationHistory::add(i32 depth, i32 score, Move best, u64 search_elapsed_ms,
                                       u64 clock_elapsed_ms) {
    const bool first = stable_ == 0;
    stable_ = best == best_ ? stable_ + 1 : 1;
    best_ = best;
    const i32 previous_score = first ? score : score_;
    score_ = score;
    const u64 previous_length = last_length_;
    last_length_ = left_after(search_elapsed_ms, finished_at_);
    finished_at_ = search_elapsed_ms;
    return {depth, score, previous_score, stable_, clock_elapsed_ms, last_length_, previous_length};
}

SearchPlan plan_search(const GoParams& go, Color side, u64 overhead_ms) {
    const i32 depth =
        go.depth.value_or(go.mate ? mate_search_depth(*go.mate) : engine::MAX_DEPTH);
    const TimeLimits time = go.infinite ? TimeLimits{} : time_limits(go, side, overhead_ms);

    SearchPlan plan{engine::depth_limits(depth), std::nullopt, std::nullopt, go.infinite,
                    go.ponder};
    if (time.plan && go.ponder) {
        // Thinking on the opponent's time costs nothing: the clock starts at ponderhit.
        if (time.from_clock) plan.clock = time.plan;
        plan.ponder_hard_ms = time.plan->hard_ms;
    } else if (time.plan && time.from_clock) {
        // The driver keeps the hard limit; this program ends the search before it when the
        // search's signals say so.
        plan.clock = time.plan;
        plan.limits = engine::timed_limits(time.plan->hard_ms, time.plan->hard_ms, depth);
    } else if (time.plan) {
        plan.limits = engine::timed_limits(time.plan->soft_ms, time.plan->hard_ms, depth);
    }
    plan.limits.max_nodes = go.nodes.value_or(engine::NO_LIMIT);
    plan.limits.mate_moves = go.mate.value_or(0);
    return plan;
}

SearchLimits started_late(SearchLimits limits, u64 late_ms) {
    if (limits.hard_ms == engine::NO_LIMIT) return limits;
    limits.soft_ms = left_after(limits.soft_ms, late_ms);
    limits.hard_ms = left_after(limits.hard_ms, late_ms);
    return limits;
}

}  // namespace kestrovane::uci
