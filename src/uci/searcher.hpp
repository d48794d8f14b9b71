// The search thread: one `go` at a time, searched while the input thread keeps reading, ended by
// its limits, by `stop`, or (when pondering) by the clock that `ponderhit` starts. Every `go`
// ends in exactly one bestmove line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "output.hpp"
#include "plan.hpp"
#include "position.hpp"

namespace kestrovane::uci {

class Searcher {
public:
    explicit Searcher(Output& out) : out_(out) {}
    // Stops a running search and waits for its bestmove.
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // Searches `pos` under `plan` on the search thread. Only when not busy.
    void start(Position pos, const SearchPlan& plan);

    // From `go` until its bestmove line has been decided.
    bool busy() const { return busy_; }

    // Ends the running search (bestmove within a few milliseconds); nothing when idle.
    void stop();

    // The predicted move was played: the ponder search now runs on the clock. False when no
    // pondering search is waiting for it.
    bool ponderhit();

    // Until the search thread has ended.
    void wait();

private:
    // The search hooks; `searcher` is this object.
    static bool poll_stop(void* searcher, u64 nodes);
    static void iteration_done(void* searcher, const EngineState& state, const Position& root,
                               const IterationReport& report);

    void run(Position pos);
    bool wants_stop(u64 nodes) const;
    void hear(const EngineState& state, const Position& root, const IterationReport& report);
    u64 ms_since_ponderhit() const;

    Output& out_;
    std::thread thread_;
    SearchPlan plan_{};  // written by start() before the thread exists, then only read
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};        // stop, quit or end of input
    std::atomic<bool> finish_{false};      // a limit this program's hooks enforce was met
    std::atomic<bool> ponder_hit_{false};
    std::atomic<Clock::rep> hit_at_{0};    // when ponderhit came, as ticks of Clock
    std::mutex mutex_;
    std::condition_variable released_;  // stop or ponderhit arrived
    // Search thread only: the best move of the last report and its reply in that report's line.
    Move reported_best_ = NO_MOVE;
    Move reported_reply_ = NO_MOVE;
};

}  // namespace kestrovane::uci
