// From `go` to a search: which limits the engine's driver enforces, which ones this program adds
// through the search hooks, and the time rule that turns a clock into a budget.
#pragma once

#include <optional>

#include "command.hpp"
#include "search.hpp"

namespace kestrovane::uci {

// What a move costs outside the search (the pipe, the GUI, a busy machine), kept off the clock.
inline constexpr u64 DEFAULT_MOVE_OVERHEAD_MS = 100;
inline constexpr u64 MAX_MOVE_OVERHEAD_MS = 5000;

// The moves a sudden-death clock is spread over, and the most a `movestogo` is taken for.
inline constexpr u64 SUDDEN_DEATH_HORIZON = 40;
inline constexpr u64 MAX_HORIZON = 40;

struct TimePlan {
    u64 soft_ms;  // no new iteration after this
    u64 hard_ms;  // the search stops here

    friend bool operator==(const TimePlan&, const TimePlan&) = default;
};

// The time rule. The overhead is kept back for the GUI and the pipe; of what remains,
//   soft = remaining / horizon + half the increment,
//   hard = the smaller of 3 x soft and a quarter of what remains, and soft is never above hard,
// where the horizon is movestogo (at most 40), or 40 moves in sudden death. A quarter of the
// remaining time is the most one move can take, and only half of each increment is spent, so
// the clock keeps a reserve beyond the overhead. With nothing left the search stops at its first
// clock poll and plays the best move it has.
TimePlan plan_clock(u64 time_left_ms, u64 increment_ms, std::optional<u64> moves_to_go,
                    u64 overhead_ms);

struct SearchPlan {
    SearchLimits limits;                  // what the engine's driver enforces
    std::optional<TimePlan> ponder_clock;  // go ponder: the time rule's plan, from ponderhit on
    u64 node_cap;                         // the search stops after this many nodes
    i32 mate_moves;                       // stop at a proven mate in this many moves; 0: none
    bool infinite;                        // bestmove only after stop
    bool ponder;                          // bestmove only after ponderhit or stop
};

// A mate search that finds none ends at 2 x moves + 2 plies. A clock given only for the side not
// to move counts as no time left for the side to move.
SearchPlan plan_search(const GoParams& go, Color side, u64 overhead_ms);

// The limits of a timed search that starts `late_ms` after its go arrived (it waited for the
// search before it): the GUI's clock ran meanwhile, so both limits shrink by as much. Untimed
// limits stay.
SearchLimits started_late(SearchLimits limits, u64 late_ms);

}  // namespace kestrovane::uci
