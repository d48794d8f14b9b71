// How a front end takes part in a search without the search knowing it: what it is told after
// each finished depth, what it answers, and the stop it can ask for from outside.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "types.hpp"

namespace kestrovane {

using Clock = std::chrono::steady_clock;

// One of the best lines of a search: its first move and its score.
struct RootLine {
    Move move;
    i32 score;
};

// What one finished depth found, as the driver reports it to a front end: all a front end shows
// of a search, so that none has to read the engine's state. Valid during the report only.
struct IterationReport {
    i32 depth;
    i32 seldepth;  // the deepest ply the quiescence search of the thread that found it reached
    i32 score;
    u64 nodes;  // of every thread
    u64 elapsed_ms;
    Move move;
    // The best lines, best first: the first is the move and score above, the others the best
    // after it (MultiPV).
    std::span<const RootLine> lines;
    // Each line's principal variation as the table holds it, starting with the line's move.
    std::span<const std::vector<Move>> pvs;
    int hashfull;  // permille of the table the search has written
    // The tablebase probes that answered, when a set of tables is open; nothing otherwise.
    std::optional<u64> tbhits = std::nullopt;
};

// A front end's answer to a report: search the next depth, or end the search with this one.
enum class Verdict { Continue, Stop };

// The hooks of one search; with none given, a search behaves exactly as without them, and none
// may change what the search finds. Only the thread that called the search runs them.
// - `poll_stop`: a stop asked for from outside (another thread, a pending interrupt), polled
//   every 2048 nodes of the calling thread with the node count of all threads;
// - `iteration_done`: the report after each finished depth, made under the engine lock; a Stop
//   verdict ends the search at once, with that depth as its result;
// - `deadline`: an instant the front end may set or move while the search runs (a ponder
//   search's clock starts at ponderhit), as ticks of Clock; the search stops there as at its
//   hard limit.
struct SearchHooks {
    bool (*poll_stop)(void* context, u64 nodes) = nullptr;
    Verdict (*iteration_done)(void* context, const IterationReport& report) = nullptr;
    void* context = nullptr;
    const std::atomic<Clock::rep>* deadline = nullptr;

    bool stop_requested(u64 nodes) const {
        return poll_stop != nullptr && poll_stop(context, nodes);
    }
    bool reports() const { return iteration_done != nullptr; }
    Verdict report(const IterationReport& r) const {
        return iteration_done == nullptr ? Verdict::Continue : iteration_done(context, r);
    }
};

}  // namespace kestrovane
