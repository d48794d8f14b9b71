// The process-wide engine state that searches share and that outlives one request, its lock
// that remembers failures, and the node tick.
#pragma once

#include <array>
#include <chrono>
#include <mutex>

#include "evalcache.hpp"
#include "position.hpp"
#include "tt.hpp"
#include "types.hpp"

namespace kestrovane {

using Clock = std::chrono::steady_clock;

inline constexpr int KILLER_PLIES = 128;
inline constexpr u64 NODE_TICK_INTERVAL = 2048;

// killers[ply][0] is the newest killer of that ply, NO_MOVE when empty.
using KillerTable = std::array<std::array<Move, 2>, KILLER_PLIES>;
// history[side that moved][from][to]; the piece kind is not part of the index.
using HistoryTable =
    std::array<std::array<std::array<i32, SQUARE_COUNT>, SQUARE_COUNT>, COLOR_COUNT>;

// What one finished iteration found, as the driver reports it to a front end.
struct IterationReport {
    i32 depth;
    i32 score;
    u64 nodes;
    u64 elapsed_ms;
    Move move;
};

struct EngineState;

// How a front end takes part in a search without the search knowing it: a stop it can request
// from outside (another thread, a pending interrupt, a node limit), polled with the clock every
// 2048 nodes and given the node count, and a report after each finished iteration, made under
// the engine lock. Neither may change what the search finds; with none given, a search behaves
// exactly as without them.
struct SearchHooks {
    bool (*poll_stop)(void* context, u64 nodes) = nullptr;
    void (*iteration_done)(void* context, const EngineState& state, const Position& root,
                           const IterationReport& report) = nullptr;
    void* context = nullptr;

    bool stop_requested(u64 nodes) const {
        return poll_stop != nullptr && poll_stop(context, nodes);
    }
    void report(const EngineState& state, const Position& root, const IterationReport& r) const {
        if (iteration_done != nullptr) iteration_done(context, state, root, r);
    }
};

// Everything searches share and that outlives one request. Only the holder of the engine lock
// touches it.
struct EngineState {
    TranspositionTable tt;
    EvalCache evals;
    Clock::time_point start = Clock::now();
    KillerTable killers{};
    HistoryTable history{};
    u64 nodes = 0;
    i32 seldepth = 0;  // the deepest ply the quiescence search reached in this search
    u64 hard_ms = 0;
    bool stop = false;
    SearchHooks hooks;
};

// A mutual-exclusion lock that remembers that a holder failed: once an exception has left a
// held guard, the data it guards may be half-updated and nobody may take the lock again.
class PoisonLock {
public:
    class Guard {
    public:
        // Takes the lock; an internal failure when it is poisoned.
        explicit Guard(PoisonLock& lock);
        // Releases the lock, poisoning it when an exception is unwinding through the holder.
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        PoisonLock& lock_;
        int exceptions_at_entry_;
    };

    bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
};

// Exclusive use of the engine state for as long as it lives.
class EngineGuard {
public:
    EngineGuard(PoisonLock& lock, EngineState& state) : guard_(lock), state_(state) {}
    EngineState& operator*() const { return state_; }
    EngineState* operator->() const { return &state_; }

private:
    PoisonLock::Guard guard_;
    EngineState& state_;
};

// Creates the engine state on first use (attack tables, the whole table), then takes its lock.
EngineGuard lock_engine();

// Whole milliseconds since `start` on the monotonic clock.
inline u64 elapsed_ms(Clock::time_point start) {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The node tick every search node runs first: true when the search is stopped and the node must
// return 0 uncounted; otherwise counts the node, and every 2048 nodes reads the clock and asks
// whether someone outside the search wants it to end.
inline bool poll_time(EngineState& state) {
    if (state.stop) return true;
    if (++state.nodes % NODE_TICK_INTERVAL == 0 &&
        (elapsed_ms(state.start) >= state.hard_ms || state.hooks.stop_requested(state.nodes)))
        state.stop = true;
    return false;
}

}  // namespace kestrovane
