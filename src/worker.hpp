// What one search thread owns: its move-ordering tables, evaluation cache, the network's
// accumulators, node count, the root moves it may search and the deepest depth it has completed.
// Threads share only the table and the search's bookkeeping (shared.hpp); the engine's stop
// reaches each through its own flag.
#pragma once

#include <array>
#include <atomic>

#include "evalcache.hpp"
#include "hooks.hpp"
#include "nnue/accumulator.hpp"
#include "types.hpp"

namespace kestrovane {

inline constexpr int KILLER_PLIES = 128;

// killers[ply][0] is the newest killer of that ply, NO_MOVE when empty.
using KillerTable = std::array<std::array<Move, 2>, KILLER_PLIES>;
// history[side that moved][from][to]; the piece kind is not part of the index.
using HistoryTable =
    std::array<std::array<std::array<i32, SQUARE_COUNT>, SQUARE_COUNT>, COLOR_COUNT>;

// The root moves one root search may play, when it may not play them all: the moves a front
// end allowed, less those of better lines already found.
struct RootFilter {
    bool active = false;
    MoveList moves;
    Move first = NO_MOVE;  // tried first: the move this line had at the last depth
};

// The depth a thread has searched the root to, and the best move and score it found there.
struct CompletedDepth {
    i32 depth = 0;
    RootLine line{NO_MOVE, 0};
};

struct EngineState;

struct Worker {
    Worker(EngineState& shared, bool is_main) : shared(shared), is_main(is_main) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // What a search start leaves: not stopped, no nodes, and nothing learnt by move ordering.
    void start_search() {
        search_stop.store(false, std::memory_order_relaxed);
        nodes.store(0, std::memory_order_relaxed);
        tb_hits.store(0, std::memory_order_relaxed);
        seldepth = 0;
        completed = {};
        killers = {};
        history = {};
    }

    EngineState& shared;
    // The thread that called the search: it alone reads the clock and runs the hooks.
    const bool is_main;
    // The engine's stop of the search in progress, this thread's copy. Set for every thread at
    // once by EngineState::stop_search: from the main thread's node tick (must_stop_now), from a
    // helper that finished the last depth, and when the main thread has its result or a helper
    // failed. Read by this thread alone, at every node (stopped): a flag of its own rather than
    // one that every thread reads.
    std::atomic<bool> search_stop{false};
    // Written by the owner only; the main thread sums every thread's for its reports.
    std::atomic<u64> nodes{0};
    std::atomic<u64> tb_hits{0};  // tablebase probes that answered, likewise
    i32 seldepth = 0;  // the deepest ply the quiescence search reached in this search
    KillerTable killers{};
    HistoryTable history{};
    EvalCache evals;
    // The network's accumulators along the line this thread searches, in a search by it.
    nnue::AccumulatorStack accumulators;
    RootFilter root;
    Move root_best = NO_MOVE;  // the best move of the last finished root search
    // This thread's deepest completed depth of the search in progress; depth 0 before one.
    CompletedDepth completed{};
};

// Whether the search in progress has been stopped: every node asks after each child.
inline bool stopped(const Worker& worker) {
    return worker.search_stop.load(std::memory_order_relaxed);
}

}  // namespace kestrovane
