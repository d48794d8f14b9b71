// The search thread: it runs the jobs that need the engine (searches, perft, the bench, a new
// game's table clear, new threads or a new table) one at a time, in the order the input thread
// hands them over, while the input thread keeps reading and answering. So a command never has
// to be refused because a search is running: it waits its turn. Every `go` ends in exactly one
// bestmove line, in the order of the gos, whatever ends it or fails in it.
//
// Why a search stops, and who decides it. The engine's driver (iterative_deepening, search.cpp)
// carries out every stop, at one of two moments: after a finished depth, when it starts no
// further one, or during a depth, at the node tick (must_stop_now, shared.hpp: every 2048 nodes
// of the main thread), when the unfinished depth is thrown away.
// - The limits of a `go` (depth, nodes, mate, movetime, a clock's hard limit), set once by
//   plan_search (plan.cpp). After a depth, limit_reached checks the soft budget, the nodes and a
//   mate (mate_within, search.hpp); during one, the node tick checks the hard deadline and the
//   nodes; the depth limit bounds the iterations.
// - The time rule on a clock: after each depth this program's report (report_iteration, here)
//   returns its verdict (stop_after_iteration, plan.cpp). A ponder search's clock starts at
//   ponderhit: its verdicts from then on, and its deadline (ponder_hard_ms), which the hooks
//   hand the node tick beside the driver's own.
// - A level below full strength (Skill Level, UCI_Elo): the facade's play (engine.cpp) ends the
//   search on the level's node budget after a depth, so that a shallow choice is played at once.
// - The GUI: `stop`, `quit`, and a command that needs the engine during `go infinite` or an
//   unanswered `go ponder`. The three flags on the way, each with who sets it -> who reads it:
//     JobControl::stop_asked  the input thread (stop_jobs), for each job concerned, running or
//                             waiting -> the input thread (unending, ponderhit), the search
//                             thread as the job starts and before its bestmove
//     running_stop_asked_     the input thread with the running job's, the search thread as a
//                             job starts -> poll_stop, the hook the node tick asks
//     Worker::search_stop     EngineState::stop_search, on every thread at once: the node tick
//                             on must_stop_now, and the helper threads' ends (below) -> its own
//                             thread, at every node (stopped, worker.hpp)
//   A go perft polls the same running_stop_asked_ between its subtrees, a bench in its searches
//   and between them.
// - The helper threads, which read only their own search_stop: with one line asked for, a
//   helper that finishes the last depth ends the search through stop_search, and its line is
//   the result (take_deepest_line); a helper that fails ends it the same way, and its failure
//   reaches the main thread, whose go still gets its bestmove. However the main thread's
//   iterations end, it then stops the helpers and waits for them (HelperRun, search.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "hooks.hpp"
#include "output.hpp"
#include "plan.hpp"
#include "position.hpp"
#include "strength.hpp"
#include "report.hpp"

namespace kestrovane::uci {

struct SearchJob {  // go
    Position pos;
    SearchPlan plan;
    Clock::time_point received;  // the GUI's clock has been running since
    std::vector<Move> root_moves;  // searchmoves: these only; empty: every move
    u32 lines = 1;                 // MultiPV
    bool show_wdl = false;         // UCI_ShowWDL
    Strength strength{};           // Skill Level, or UCI_Elo with UCI_LimitStrength
    u64 seed = 0;                  // of a weakened search's choice
    Variant variant = Variant::Standard;  // UCI_Chess960: how its moves are written
    Evaluation evaluation = Evaluation::Network;  // Use NNUE
};
struct PerftJob {  // go perft
    Position pos;
    i32 depth;
    Variant variant = Variant::Standard;
};
struct BenchJob {  // bench
    i32 depth;
    Evaluation evaluation = Evaluation::Network;  // Use NNUE
};
struct NewGameJob {};  // ucinewgame, Clear Hash
struct ThreadsJob {    // setoption name Threads
    std::size_t count;
};
struct TableJob {  // setoption name Hash
    std::size_t mib;
};
struct ReadyJob {};  // isready behind new threads or a new table: readyok once they exist
struct TablebaseJob {  // setoption name SyzygyPath
    std::string paths;  // directories separated by ':'; empty: no tables
};
struct TablebaseOptionsJob {  // setoption name SyzygyProbeDepth, Syzygy50MoveRule, ...
    engine::TablebaseOptions options;
};
struct NetworkJob {  // setoption name EvalFile
    std::string path;  // empty or the embedded network's name: the embedded network
};
struct EvaluationJob {  // the first isready or go after a change of Use NNUE or EvalFile
    Evaluation evaluation;  // said, with the network in use
};
struct EvalJob {  // eval: here, so that it scores by the network of an EvalFile sent before it
    Position pos;
};

#ifdef KESTROVANE_TUNE
struct TuneJob {  // setoption name Tune <parameter>, in the tuning build
    std::size_t index;  // into TUNABLE_PARAMETERS
    i32 value;
};
#endif

using Job = std::variant<SearchJob, PerftJob, BenchJob, NewGameJob, ThreadsJob, TableJob,
                         ReadyJob, TablebaseJob, TablebaseOptionsJob, NetworkJob, EvaluationJob,
                         EvalJob
#ifdef KESTROVANE_TUNE
                         ,
                         TuneJob
#endif
                         >;

class Searcher {
public:
    // Starts the search thread, idle until the first job.
    explicit Searcher(Output& out);
    // Stops every job and waits for the search thread to end.
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // Queues `job` behind the jobs given before it. Those that cannot end by themselves are
    // stopped first (stop_unending), so that its turn comes.
    void submit(Job job);

    // Stops the searches given so far that cannot end by themselves (go infinite, and go ponder
    // before its ponderhit), whether running or waiting: another command needs the engine, or
    // the input has ended.
    void stop_unending();

    // Stops every job given so far, running or waiting: each ends within a few milliseconds, and
    // each search still writes its bestmove.
    void stop();

    // Stops everything as stop() does, and gives up a new table being made.
    void quit();

    // The predicted move was played: the latest go, a ponder search, now runs on its clock from
    // this moment, whether it has started or not. False when the latest go is no such search.
    bool ponderhit();

    // Answers isready: at once, or, while no search runs or waits, after the quick jobs before
    // it (new threads or a new table, an EvalFile, an eval), so that readyok means they are done.
    void answer_ready();

    // Lets the search thread run out of jobs, then ends it; stop() or quit() first makes that
    // quick.
    void drain_and_join();

private:
    // What the input thread knows of a job once it is handed over, and may change: the stop and
    // the ponderhit. Guarded by mutex_.
    struct JobControl {
        bool search = false;
        bool setup = false;     // a job readyok waits behind: no search, perft or bench
        bool infinite = false;  // go infinite: ends only by stop
        bool ponder = false;    // go ponder: ends by stop, or by its clock after ponderhit
        std::optional<u64> ponder_hard_ms;  // a ponder search's hard limit from ponderhit
        // The input thread's stop of this job (stop_jobs: stop, quit, or a command that needs
        // the engine during an unending search), whether it runs or waits. Read by the input
        // thread (unending, ponderhit) and by the search thread as the job starts and before a
        // search's bestmove.
        bool stop_asked = false;
        std::optional<Clock::time_point> hit;  // when ponderhit came

        // A search that would run and wait for ever without another word from the GUI.
        bool unending() const { return search && !stop_asked && (infinite || (ponder && !hit)); }
    };
    struct Entry {
        Job job;
        JobControl control;
    };

    // The search hooks; `searcher` is this object.
    static bool poll_stop(void* searcher, u64 nodes);
    static Verdict iteration_done(void* searcher, const IterationReport& report);

    // The search thread's loop and one job of each kind.
    void serve();
    void run(SearchJob& job);
    void run(PerftJob& job);
    void run(BenchJob& job);
    void run(NewGameJob& job);
    void run(ThreadsJob& job);
    void run(TableJob& job);
    void run(ReadyJob& job);
    void run(TablebaseJob& job);
    void run(TablebaseOptionsJob& job);
    void run(NetworkJob& job);
#ifdef KESTROVANE_TUNE
    void run(TuneJob& job);
#endif
    void run(EvaluationJob& job);
    void run(EvalJob& job);
    // Says what is wrong with each table found broken since the tables were opened, once.
    void report_table_problems();

    // Under mutex_: stops the queued and running jobs in `scope`.
    enum class StopScope { Every, Unending };
    void stop_jobs(StopScope scope);
    // Under mutex_: the running job's deadline, from its ponderhit.
    void start_ponder_clock(const JobControl& control);
    Verdict report_iteration(const IterationReport& report);
    Move move_after_failure(const SearchJob& job) const;
    bool out_of_time(const IterationReport& report);
    // The running search's time on its clock: since its go, or for a ponder search since
    // ponderhit; none before ponderhit.
    std::optional<u64> ms_on_clock() const;

    Output& out_;
    std::mutex mutex_;
    std::condition_variable work_;          // a job was queued, or drain_and_join() came
    std::condition_variable bestmove_due_;  // stop or ponderhit reached the running search
    std::deque<Entry> queue_;
    std::optional<JobControl> running_;  // none while idle
    bool draining_ = false;

    // The running job's stop, ponderhit and deadline, for the polls between search nodes and
    // the reports between depths, which take no lock; and whether quit came, which gives up a
    // table being made. The stop is the running job's stop_asked: the input thread sets both at
    // once, the search thread copies it as the job starts, and the poll hook (poll_stop) hands it
    // to the engine.
    std::atomic<bool> running_stop_asked_{false};
    std::atomic<Clock::rep> hit_at_{0};  // when ponderhit came, as ticks of Clock; NEVER before
    std::atomic<Clock::rep> deadline_{0};
    std::atomic<bool> quitting_{false};

    // Search thread only: the running search's plan, when its go arrived and the signals of its
    // iterations so far, whether its lines are numbered (MultiPV above 1), how its moves are
    // written, and the best move of the last report with its reply in that report's first line.
    SearchPlan plan_{};
    Clock::time_point received_{};
    IterationHistory history_{};
    bool numbered_lines_ = false;
    std::optional<WdlPhase> wdl_phase_;  // the searched position's, when its lines show chances
    Notation notation_{};
    Move reported_best_ = NO_MOVE;
    Move reported_reply_ = NO_MOVE;
    std::size_t table_problems_said_ = 0;  // of the open set's broken tables, in their order

    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace kestrovane::uci
