// The search thread: it runs the jobs that need the engine (searches, perft, the bench, a new
// game's table clear, new threads or a new table) one at a time, in the order the input thread
// hands them over, while the input thread keeps reading and answering. So a command never has
// to be refused because a search is running: it waits its turn. A search ends by its limits, by
// `stop`, or (when pondering) by the clock that `ponderhit` starts; every `go` ends in exactly
// one bestmove line, in the order of the gos.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "output.hpp"
#include "plan.hpp"
#include "position.hpp"

namespace kestrovane::uci {

struct SearchJob {  // go
    Position pos;
    SearchPlan plan;
    Clock::time_point received;  // the GUI's clock has been running since
    std::vector<Move> root_moves;  // searchmoves: these only; empty: every move
    u32 lines = 1;                 // MultiPV
};
struct PerftJob {  // go perft
    Position pos;
    i32 depth;
};
struct BenchJob {  // bench
    i32 depth;
};
struct NewGameJob {};  // ucinewgame, Clear Hash
struct ThreadsJob {    // setoption name Threads
    std::size_t count;
};
struct TableJob {  // setoption name Hash
    std::size_t mib;
};

using Job = std::variant<SearchJob, PerftJob, BenchJob, NewGameJob, ThreadsJob, TableJob>;

class Searcher {
public:
    // Starts the search thread, idle until the first job.
    explicit Searcher(Output& out);
    // Stops every job and waits for the search thread to end.
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // Queues `job` behind the jobs given before it. Those that cannot end by themselves are
    // stopped first (make_way), so that its turn comes.
    void submit(Job job);

    // Stops the searches given so far that cannot end by themselves (go infinite, and go ponder
    // before its ponderhit), whether running or waiting: another command needs the engine.
    void make_way();

    // Stops every job given so far, running or waiting: each ends within a few milliseconds, and
    // each search still writes its bestmove.
    void stop();

    // The predicted move was played: the latest go, a ponder search, now runs on its clock from
    // this moment, whether it has started or not. False when the latest go is no such search.
    bool ponderhit();

    // Lets the search thread run out of jobs, then ends it; stop() first makes that quick.
    void finish();

    // Whether no job is running or waiting.
    bool idle();

    // Until no job is running or waiting.
    void wait_idle();

private:
    // What the input thread knows of a job once it is handed over, and may change: the stop and
    // the ponderhit. Guarded by mutex_.
    struct Ticket {
        bool search = false;
        bool infinite = false;  // go infinite: ends only by stop
        bool ponder = false;    // go ponder: ends by stop, or by its clock after ponderhit
        bool stopped = false;
        std::optional<Clock::time_point> hit;  // when ponderhit came

        // A search that would run and wait for ever without another word from the GUI.
        bool unending() const { return search && !stopped && (infinite || (ponder && !hit)); }
    };
    struct Entry {
        Job job;
        Ticket ticket;
    };

    // The search hooks; `searcher` is this object.
    static bool poll_search(void* searcher, u64 nodes);
    static bool poll_stop(void* searcher, u64 nodes);
    static void iteration_done(void* searcher, const EngineState& state, const Position& root,
                               const IterationReport& report);

    // The search thread's loop and one job of each kind.
    void serve();
    void run(SearchJob& job);
    void run(PerftJob& job);
    void run(BenchJob& job);
    void run(NewGameJob& job);
    void run(ThreadsJob& job);
    void run(TableJob& job);

    // Under mutex_: stops the queued and running jobs in `scope`.
    enum class StopScope { Every, Unending };
    void stop_tickets(StopScope scope);
    bool search_limit_reached(u64 nodes) const;
    void report_iteration(const EngineState& state, const Position& root,
                          const IterationReport& report);
    bool out_of_time(const IterationReport& report);
    u64 ms_since_ponderhit() const;

    Output& out_;
    std::mutex mutex_;
    std::condition_variable work_;      // a job was queued, or finish() came
    std::condition_variable released_;  // stop or ponderhit reached the running search
    std::condition_variable emptied_;   // the last job waiting has ended
    std::deque<Entry> queue_;
    std::optional<Ticket> running_;  // none while idle
    bool finishing_ = false;

    // The running job's stop and ponderhit, for the polls between search nodes, which take no lock.
    std::atomic<bool> stop_{false};
    std::atomic<bool> ponder_hit_{false};
    std::atomic<Clock::rep> hit_at_{0};  // when ponderhit came, as ticks of Clock

    // Search thread only: the running search's plan, when its go arrived and the signals of its
    // iterations so far, whether its lines are numbered (MultiPV above 1), whether a limit that
    // this program's hooks enforce was met, and the best move of the last report with its reply
    // in that report's first line.
    SearchPlan plan_{};
    Clock::time_point received_{};
    IterationHistory history_{};
    bool numbered_lines_ = false;
    bool finished_ = false;
    Move reported_best_ = NO_MOVE;
    Move reported_reply_ = NO_MOVE;

    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace kestrovane::uci
