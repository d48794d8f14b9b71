// From `go` to a search: which limits the engine's driver enforces, which ones this program adds
// through the search hooks, and the time rule that turns a clock into a budget.
#pragma once

#include <optional>

#include "command.hpp"
#include "search.hpp"

namespace kestrovane::uci {

inline constexpr u64 DEFAULT_MOVE_OVERHEAD_MS = 30;
inline constexpr u64 MAX_MOVE_OVERHEAD_MS = 5000;

// The moves a sudden-death clock is spread over, and the most a `movestogo` is taken for.
inline constexpr u64 SUDDEN_DEATH_HORIZON = 30;
inline constexpr u64 MAX_HORIZON = 40;

struct TimePlan {
    u64 soft_ms;  // no new iteration after this
    u64 hard_ms;  // the search stops here

    friend bool operator==(const TimePlan&, const TimePlan&) = default;
};

// The time rule. The overhead is kept back for the GUI and the pipe; of what remains,
//   soft = remaining / horizon + 3/4 of the increment,
//   hard = the smaller of 4 x soft and half of what remains, and soft is never above hard,
// where the horizon is movestogo (at most 40), or 30 moves in sudden death. Half of the
// remaining time is the most one move can take, so the clock never runs out, and the increment
// is only spent once it has arrived; with nothing left the search stops at its first clock poll
// and plays the best move it has.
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

// A mate search that finds none ends at 2 x moves + 2 plies.
SearchPlan plan_search(const GoParams& go, Color side, u64 overhead_ms);

}  // namespace kestrovane::uci
