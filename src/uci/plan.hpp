// From `go` to a search: the limits it has, and the time rule that turns a clock into a budget
// and the search's own signals into the moment it stops.
#pragma once

#include <optional>

#include "command.hpp"
#include "search.hpp"

namespace kestrovane::uci {

// What a move costs outside the search (the pipe, the GUI, a busy machine), kept off the clock.
inline constexpr u64 DEFAULT_MOVE_OVERHEAD_MS = 100;
inline constexpr u64 MAX_MOVE_OVERHEAD_MS = 5000;

// The moves a sudden-death clock is spread over, and the most a `movestogo` is taken for: a
// clock that is refilled later never gets less of it per move than one that is not.
inline constexpr u64 SUDDEN_DEATH_HORIZON = 25;
inline constexpr u64 MAX_HORIZON = SUDDEN_DEATH_HORIZON;
// The share of each increment a move aims to spend, in percent: the rest builds a reserve.
inline constexpr u64 INCREMENT_SHARE_PERCENT = 75;
// The hard limit is at most this many times the soft one.
inline constexpr u64 HARD_STRETCH = 5;

struct TimePlan {
    u64 soft_ms;  // what a move aims to take, before the search's signals scale it
    u64 hard_ms;  // the search stops here, whatever the signals say

    friend bool operator==(const TimePlan&, const TimePlan&) = default;
};

// The clock part of the time rule. The overhead is kept back for the GUI and the pipe; of what
// remains,
//   soft = remaining / horizon + 75% of the increment,
//   hard = the smaller of 5 x soft and the cap, and soft is never above hard,
// where the horizon is movestogo (at most 25), or 25 moves in sudden death, and the cap is a
// quarter of what remains (a half with one move to go, a third with two). The cap is the clock's
// safety: whatever the search says, no move takes more, and a quarter of each increment builds
// a reserve. With nothing left the search stops at its first clock poll and plays the best move
// it has.
TimePlan plan_clock(u64 time_left_ms, u64 increment_ms, std::optional<u64> moves_to_go,
                    u64 overhead_ms);

// What the search said in its iterations so far, as the time rule reads it after each one.
struct IterationSignals {
    i32 depth;
    i32 score;                  // of the iteration just finished, for the side to move
    i32 previous_score;         // of the one before it; equal to score after the first
    i32 stable_iterations;      // finished iterations in a row with this best move, this one too
    u64 elapsed_ms;             // on the clock since it started for this move
    u64 last_iteration_ms;      // how long the iteration just finished took
    u64 previous_iteration_ms;  // how long the one before it took; 0 after the first
};

// The search's signals, each a factor on the soft limit, in percent:
// - stability: 150 when the best move has just changed (or was just found), then 120, 100, 85
//   and 75 as it holds, down to 65 once it has held for six iterations or more;
// - score trend: 100 plus half of a drop since the previous iteration, up to 150 at a drop of a
//   pawn or more; a score that rose or held changes nothing.
i32 stability_percent(i32 stable_iterations);
i32 trend_percent(i32 score, i32 previous_score);

// The time the move now aims at: soft scaled by both signals, never above hard.
u64 aimed_ms(const TimePlan& plan, const IterationSignals& signals);

// How long the next iteration will take: the last one times the growth from the one before it,
// held between 1.5 and 4 (2 when there is only one).
u64 predicted_next_ms(const IterationSignals& signals);

// Whether the search ends after the iteration just finished: when it found a mate for the side
// to move within its depth (mate_within, the driver's rule for `go mate` too), when the time
// aimed at is spent, or when the next iteration, as predicted, could not finish before the hard
// limit (an unfinished iteration is thrown away, so starting it would waste the time). The hard
// limit itself ends the search during an iteration.
bool stop_after_iteration(const TimePlan& plan, const IterationSignals& signals);

// Gathers the signals of one search from its iteration reports, in order.
class IterationHistory {
public:
    IterationSignals add(i32 depth, i32 score, Move best, u64 search_elapsed_ms,
                         u64 clock_elapsed_ms);

private:
    Move best_ = NO_MOVE;
    i32 stable_ = 0;
    i32 score_ = 0;
    u64 finished_at_ = 0;  // search time at the end of the last iteration
    u64 last_length_ = 0;
};

struct SearchPlan {
    // What the engine's driver enforces: the depth, the nodes, the mate, and the time when no
    // clock below is given or the driver holds its hard limit.
    SearchLimits limits;
    // The clock's plan (wtime or btime, tightened by movetime), which the time rule scales by the
    // search's signals after each depth, from the go on (from ponderhit on for a ponder search).
    // None without a clock.
    std::optional<TimePlan> clock;
    // A ponder search's hard limit from ponderhit on, the clock's or movetime's, which the hooks
    // hand the driver as its deadline: movetime alone is spent to that end. None without either.
    std::optional<u64> ponder_hard_ms;
    bool infinite;  // bestmove only after stop
    bool ponder;    // bestmove only after ponderhit or stop
};

// A clock given only for the side not to move counts as no time left for the side to move.
SearchPlan plan_search(const GoParams& go, Color side, u64 overhead_ms);

// The limits of a timed search that starts `late_ms` after its go arrived (it waited for the
// search before it): the GUI's clock ran meanwhile, so both limits shrink by as much. Untimed
// limits stay.
SearchLimits started_late(SearchLimits limits, u64 late_ms);

}  // namespace kestrovane::uci
