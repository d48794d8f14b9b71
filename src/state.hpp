// The process-wide engine state that searches share and that outlives one request, what each
// search thread owns, the lock that remembers failures, and the node tick.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "evalcache.hpp"
#include "position.hpp"
#include "threads.hpp"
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

// One of the best lines of a search: its first move and its score.
struct RootLine {
    Move move;
    i32 score;
};

// The depth a thread searched the root to and the best move and score it found there.
struct FinishedIteration {
    i32 depth = 0;
    RootLine line{NO_MOVE, 0};
};

// What one finished iteration found, as the driver reports it to a front end.
struct IterationReport {
    i32 depth;
    i32 seldepth;  // the deepest ply the quiescence search of the thread that found it reached
    i32 score;
    u64 nodes;  // of every thread
    u64 elapsed_ms;
    Move move;
    // The best lines, best first: the first is the move and score above, the others the best
    // after it (MultiPV). Valid during the report only.
    std::span<const RootLine> lines;
};

struct EngineState;

// How a front end takes part in a search without the search knowing it: a stop it can request
// from outside (another thread, a pending interrupt, a node limit), polled with the clock every
// 2048 nodes of the calling thread and given the node count of all threads, and a report after
// each finished iteration, made under the engine lock. Only the thread that called the search
// runs them. Neither may change what the search finds; with none given, a search behaves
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

// The root moves one root search may play, when it may not play them all: the moves a front
// end allowed, less those of better lines already found.
struct RootFilter {
    bool active = false;
    MoveList moves;
    Move first = NO_MOVE;  // tried first: the move this line had at the last depth
};

// What one search thread owns: its move-ordering tables, evaluation cache, node count and
// selective depth, and the root moves it searches. Threads share only the table, through
// `shared`, and the stop signal, which reaches each through its own flag.
struct Worker {
    Worker(EngineState& shared, bool is_main) : shared(shared), is_main(is_main) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // What a search start leaves: not stopped, no nodes, and nothing learnt by move ordering.
    void start_search() {
        stop.store(false, std::memory_order_relaxed);
        nodes.store(0, std::memory_order_relaxed);
        seldepth = 0;
        finished = {};
        killers = {};
        history = {};
    }

    EngineState& shared;
    // The thread that called the search: it alone reads the clock and runs the hooks.
    const bool is_main;
    // The search's stop signal as this thread reads it, at every node: set for every thread at
    // once (EngineState::stop_search), it needs no read of memory that other threads share.
    std::atomic<bool> stop{false};
    // Written by the owner only; the main thread sums every thread's for its reports.
    std::atomic<u64> nodes{0};
    i32 seldepth = 0;  // the deepest ply the quiescence search reached in this search
    KillerTable killers{};
    HistoryTable history{};
    EvalCache evals;
    RootFilter root;
    Move root_best = NO_MOVE;  // the best move of the last finished root search
    // This thread's deepest finished iteration of the search in progress; depth 0 before one.
    FinishedIteration finished{};
};

// Everything searches share and that outlives one request: the table, the bookkeeping of the
// search in progress, and the threads with what each owns. Only the holder of the engine lock
// touches it; during a search the helper threads touch the table, their own workers and read
// the main thread's depth.
struct EngineState {
    EngineState();

    Worker& main() { return *workers.front(); }
    // Nodes of the current search on every thread.
    u64 nodes() const {
        u64 total = 0;
        for (const auto& worker : workers) total += worker->nodes.load(std::memory_order_relaxed);
        return total;
    }

    // Stops the search in progress on every thread.
    void stop_search() {
        for (const auto& worker : workers) worker->stop.store(true, std::memory_order_relaxed);
    }

    // Runs searches on `count` threads from the next one on: the caller's and count - 1 helpers,
    // or as many as the system can start; returns how many.
    std::size_t set_threads(std::size_t count);

    TranspositionTable tt;
    // The depth the main thread is searching, which the helpers keep up with.
    std::atomic<i32> main_depth{0};
    Clock::time_point start = Clock::now();
    u64 hard_ms = 0;
    SearchHooks hooks;
    // The main thread's first, then one per helper.
    std::vector<std::unique_ptr<Worker>> workers;
    HelperThreads helpers;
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

// Whether the search in progress has been stopped: every node asks after each child.
inline bool stopped(const Worker& worker) { return worker.stop.load(std::memory_order_relaxed); }

// The node tick every search node runs first: true when the search is stopped and the node must
// return 0 uncounted; otherwise counts the node, and every 2048 nodes of the main thread reads
// the clock and asks whether someone outside the search wants it to end.
inline bool poll_time(Worker& worker) {
    if (stopped(worker)) return true;
    EngineState& shared = worker.shared;
    const u64 nodes = worker.nodes.load(std::memory_order_relaxed) + 1;
    worker.nodes.store(nodes, std::memory_order_relaxed);
    if (nodes % NODE_TICK_INTERVAL == 0 && worker.is_main &&
        (elapsed_ms(shared.start) >= shared.hard_ms ||
         shared.hooks.stop_requested(shared.nodes())))
        shared.stop_search();
    return false;
}

}  // namespace kestrovane
