// What the search threads share and what outlives one request: the table, the bookkeeping of
// the search in progress and the threads; the lock that guards it and remembers failures; the
// node tick, where a running search learns that it must end; and a node's static evaluation and
// moves by the evaluation the search chose.
#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "evaluation.hpp"
#include "hooks.hpp"
#include "makemove.hpp"
#include "tb/probe.hpp"
#include "threads.hpp"
#include "tt.hpp"
#include "types.hpp"
#include "worker.hpp"

namespace kestrovane {

inline constexpr u64 NODE_TICK_INTERVAL = 2048;

// The tablebases one search probes, fixed before it starts: none unless a set is open.
struct TablebaseSearch {
    const Tablebases* set = nullptr;
    i32 pieces = 0;  // the search probes positions of this many pieces or fewer; 0: none
    i32 depth = 1;   // at this remaining depth or more
    FiftyMoveRule rule = FiftyMoveRule::Counted;
};

// What the scores in the table and the evaluation caches were computed by: an evaluation, and
// for the network which one (a number the facade gives each network it puts in use; 0 for the
// classical evaluation).
struct EvaluationSource {
    Evaluation evaluation = Evaluation::Classical;
    u64 network = 0;

    friend bool operator==(const EvaluationSource&, const EvaluationSource&) = default;
};

// Only the holder of the engine lock touches it; during a search the helper threads touch the
// table, their own workers, and read the main thread's depth.
struct EngineState {
    EngineState();

    Worker& main() { return *workers.front(); }
    // Nodes of the current search on every thread.
    u64 nodes() const {
        u64 total = 0;
        for (const auto& worker : workers) total += worker->nodes.load(std::memory_order_relaxed);
        return total;
    }

    // Tablebase probes of the current search: the root's and every thread's.
    u64 tb_hits() const {
        u64 total = root_tb_hits;
        for (const auto& worker : workers)
            total += worker->tb_hits.load(std::memory_order_relaxed);
        return total;
    }

    // Stops the search in progress on every thread, through each one's search_stop.
    void stop_search() {
        for (const auto& worker : workers)
            worker->search_stop.store(true, std::memory_order_relaxed);
    }

    // Runs searches on `count` threads from the next one on: the caller's and count - 1 helpers,
    // or as many as the system can start; returns how many.
    std::size_t set_threads(std::size_t count);

    // Empties the table and every thread's evaluation cache when their scores were computed by
    // another source than `source`, which computes those of the searches from now on: a search
    // never meets a score of another evaluation or network.
    void use_evaluation(EvaluationSource source);

    TranspositionTable tt;
    // The depth the main thread is searching, which the helpers keep up with.
    std::atomic<i32> main_depth{0};
    Clock::time_point start = Clock::now();
    // The search in progress stops here (its hard limit), or at the hooks' deadline if sooner.
    Clock::time_point deadline = Clock::time_point::max();
    u64 max_nodes = std::numeric_limits<u64>::max();  // and once this many nodes are counted
    SearchHooks hooks;
    TablebaseSearch tablebases;
    // The network of a search by it, which the facade keeps alive until the search ends.
    const nnue::Network* network = nullptr;
    EvaluationSource cached;  // of the table's and the caches' scores; empty ones fit any
    u64 root_tb_hits = 0;  // the probes that ranked the root moves
    // The main thread's first, then one per helper.
    std::vector<std::unique_ptr<Worker>> workers;
    HelperThreads helpers;
};

// A mutual-exclusion lock that remembers that a holder failed: once an internal failure has left
// a held guard, the data it guards may be half-updated and nobody may take the lock again.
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

// `ms` milliseconds after `from`, or never when that is beyond the clock's range.
inline Clock::time_point later_by(Clock::time_point from, u64 ms) {
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point::max() - from);
    if (ms >= static_cast<u64>(room.count())) return Clock::time_point::max();
    return from + std::chrono::milliseconds(ms);
}

// Whether the search must end during a depth: the one place that asks, every 2048 nodes of the
// main thread. A stop from outside, the hard deadline (the search's own or the hooks', which a
// front end may move), or the node limit.
inline bool must_stop_now(const EngineState& shared) {
    const Clock::time_point now = Clock::now();
    if (now >= shared.deadline) return true;
    if (shared.hooks.deadline != nullptr &&
        now.time_since_epoch().count() >= shared.hooks.deadline->load(std::memory_order_relaxed))
        return true;
    const u64 nodes = shared.nodes();
    return nodes >= shared.max_nodes || shared.hooks.stop_requested(nodes);
}

// The node tick every search node runs first: true when the search is stopped and the node must
// return 0 uncounted; otherwise counts the node, and every 2048 nodes of the main thread asks
// whether the search must end.
inline bool tick_node(Worker& worker) {
    if (stopped(worker)) return true;
    const u64 nodes = worker.nodes.load(std::memory_order_relaxed) + 1;
    worker.nodes.store(nodes, std::memory_order_relaxed);
    if (nodes % NODE_TICK_INTERVAL == 0 && worker.is_main && must_stop_now(worker.shared))
        worker.shared.stop_search();
    return false;
}

// The static evaluation of `pos` by E, through the worker's cache. The network's score comes
// from the accumulators the search's moves kept up to date, which must give what a refresh
// from scratch gives: checked on one position in eight, which keeps a checked build's searches
// within minutes, and finds a wrong update all the same, since it spoils every score after it.
template <Evaluation E>
i32 evaluate(Worker& worker, const Position& pos) {
    if constexpr (E == Evaluation::Classical) {
        return worker.evals.evaluate(pos);
    } else {
        return worker.evals.evaluate(pos, [&] {
            const i32 score = worker.accumulators.evaluate(pos);
#ifdef KESTROVANE_CHECK_INVARIANTS
            if ((pos.hash & 7) == 0 &&
                score != nnue::evaluate_full(pos, *worker.shared.network)) [[unlikely]]
                fail("the accumulators' score differs from a full refresh's");
#endif
            return bounded_network_score(score);
        });
    }
}

// The search's moves: made and taken back on the position, the network's accumulators following
// them in a search by the network (a push before each make, a pop after each unmake).
template <Evaluation E>
void make_move(Worker& worker, Position& pos, Move m) {
    if constexpr (E == Evaluation::Network) worker.accumulators.push_move(pos, m);
    make_move(pos, m);
}

template <Evaluation E>
void unmake_move(Worker& worker, Position& pos) {
    unmake_move(pos);
    if constexpr (E == Evaluation::Network) worker.accumulators.pop();
}

template <Evaluation E>
void make_null_move(Worker& worker, Position& pos) {
    if constexpr (E == Evaluation::Network) worker.accumulators.push_null();
    make_null_move(pos);
}

template <Evaluation E>
void unmake_null_move(Worker& worker, Position& pos) {
    unmake_null_move(pos);
    if constexpr (E == Evaluation::Network) worker.accumulators.pop();
}

}  // namespace kestrovane
