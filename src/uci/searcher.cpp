#include "searcher.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bench.hpp"
#include "engine.hpp"
#include "eval.hpp"
#include "report.hpp"

namespace kestrovane::uci {

namespace {

constexpr Clock::rep NEVER = Clock::time_point::max().time_since_epoch().count();

// A deadline that never comes rather than a plain wait: this compiler's libstdc++ gives the plain
// wait a newer symbol version than the wheel's manylinux policy allows, and the program must
// start wherever the wheel installs.
template <class Ready>
void wait_until_ready(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                      Ready ready) {
    signal.wait_until(lock, Clock::time_point::max(), ready);
}

// A job that failed, by a bug or for want of memory: said on both streams, and the program keeps
// serving what still works. Called from within a catch block.
void report_failure(Output& out) {
    std::string text;
    try {
        throw;
    } catch (const InternalError& error) {
        text = "internal failure: " + error.text;
    } catch (const std::bad_alloc&) {
        text = "failure: out of memory";
    } catch (const std::exception& error) {
        text = std::string("failure: ") + error.what();
    } catch (...) {
        text = "failure: unknown exception";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    out.info_string(text);
}

// The quick jobs, which readyok waits behind while no search, perft or bench runs or waits.
bool is_setup(const Job& job) {
    return !std::holds_alternative<SearchJob>(job) && !std::holds_alternative<PerftJob>(job) &&
           !std::holds_alternative<BenchJob>(job);
}

}  // namespace

Searcher::Searcher(Output& out) : out_(out), thread_(&Searcher::serve, this) {}

Searcher::~Searcher() {
    stop();
    drain_and_join();
}

void Searcher::submit(Job job) {
    JobControl control;
    control.setup = is_setup(job);
    if (const auto* search = std::get_if<SearchJob>(&job)) {
        control.search = true;
        control.infinite = search->plan.infinite;
        control.ponder = search->plan.ponder;
        control.ponder_hard_ms = search->plan.ponder_hard_ms;
    }
    {
        const std::lock_guard lock(mutex_);
        stop_jobs(StopScope::Unending);
        queue_.push_back({std::move(job), control});
    }
    bestmove_due_.notify_all();
    work_.notify_one();
}

void Searcher::stop_unending() {
    {
        const std::lock_guard lock(mutex_);
        stop_jobs(StopScope::Unending);
    }
    bestmove_due_.notify_all();
}

void Searcher::stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_jobs(StopScope::Every);
    }
    bestmove_due_.notify_all();
}

void Searcher::quit() {
    quitting_ = true;
    stop();
}

void Searcher::stop_jobs(StopScope scope) {
    const auto applies = [scope](const JobControl& control) {
        return scope == StopScope::Every || control.unending();
    };
    for (Entry& entry : queue_)
        if (applies(entry.control)) entry.control.stop_asked = true;
    if (running_ && applies(*running_)) {
        running_->stop_asked = true;
        running_stop_asked_ = true;
    }
}

bool Searcher::ponderhit() {
    {
        const std::lock_guard lock(mutex_);
        JobControl* latest = nullptr;
        for (auto it = queue_.rbegin(); it != queue_.rend() && latest == nullptr; ++it)
            if (it->control.search) latest = &it->control;
        if (latest == nullptr && running_ && running_->search) latest = &*running_;
        if (latest == nullptr || !latest->ponder || latest->stop_asked || latest->hit) return false;
        latest->hit = Clock::now();
        if (running_ && latest == &*running_) start_ponder_clock(*latest);
    }
    bestmove_due_.notify_all();
    return true;
}

void Searcher::start_ponder_clock(const JobControl& control) {
    if (control.ponder_hard_ms)
        deadline_ = later_by(*control.hit, *control.ponder_hard_ms).time_since_epoch().count();
    hit_at_ = control.hit->time_since_epoch().count();
}

void Searcher::answer_ready() {
    {
        const std::lock_guard lock(mutex_);
        const bool setting_up =
            (running_ || !queue_.empty()) && (!running_ || running_->setup) &&
            std::all_of(queue_.begin(), queue_.end(),
                        [](const Entry& entry) { return entry.control.setup; });
        if (setting_up) {
            JobControl control;
            control.setup = true;
            queue_.push_back({ReadyJob{}, control});
            work_.notify_one();
            return;
        }
    }
    out_.line("readyok");
}

void Searcher::drain_and_join() {
    {
        const std::lock_guard lock(mutex_);
        draining_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void Searcher::serve() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            wait_until_ready(work_, lock, [this] { return draining_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job.emplace(std::move(queue_.front().job));
            running_ = queue_.front().control;
            queue_.pop_front();
            // A job stopped or hit while it waited starts that way.
            running_stop_asked_ = running_->stop_asked;
            deadline_ = NEVER;
            hit_at_ = NEVER;
            if (running_->hit) start_ponder_clock(*running_);
        }
        try {
            std::visit([this](auto& next) { run(next); }, *job);
        } catch (...) {
            report_failure(out_);
        }
        const std::lock_guard lock(mutex_);
        running_.reset();
    }
}

void Searcher::run(SearchJob& job) {
    plan_ = job.plan;
    received_ = job.received;
    history_ = {};
    numbered_lines_ = job.lines > 1;
    // The chances by the model of the evaluation that scores the lines: the classical one below
    // full strength.
    wdl_phase_ = job.show_wdl ? std::optional(wdl_phase(job.pos, engine::played_evaluation(
                                                                     job.strength, job.evaluation)))
                              : std::nullopt;
    notation_ = {&job.pos, job.variant};
    reported_best_ = NO_MOVE;
    reported_reply_ = NO_MOVE;
    const SearchLimits limits = started_late(plan_.limits, elapsed_ms(job.received));
    std::optional<SearchResult> result;
    try {
        result = engine::play(job.pos, limits, job.strength, job.seed,
                              {poll_stop, iteration_done, this, &deadline_},
                              {job.root_moves, job.lines, job.evaluation});
    } catch (...) {
        // The go still gets its one bestmove.
        report_failure(out_);
    }
    if (result && result->move == NO_MOVE) {
        // Mated or stalemated: the game is over, whatever a model would say of the score.
        const bool mated = in_check(job.pos);
        std::string line = mated ? "info depth 0 score mate 0" : "info depth 0 score cp 0";
        if (job.show_wdl) line += " " + wdl_text(mated ? WinDrawLoss{0, 0, 1000}
                                                        : WinDrawLoss{0, 1000, 0});
        out_.line(line);
    }

    report_table_problems();

    // go infinite answers only after stop, go ponder only after ponderhit or stop.
    {
        std::unique_lock lock(mutex_);
        wait_until_ready(bestmove_due_, lock, [this] { return !running_->unending(); });
    }
    const Move best = result ? result->move : move_after_failure(job);
    const Move reply = best == reported_best_ ? reported_reply_ : NO_MOVE;
    out_.line(bestmove_line(best, reply, notation_));
}

// A legal move all the same, since a GUI takes "bestmove (none)" in a position with moves for a
// resignation: the last depth's, or before one finished, the first move the go allowed.
Move Searcher::move_after_failure(const SearchJob& job) const {
    if (reported_best_ != NO_MOVE) return reported_best_;
    if (!job.root_moves.empty()) return job.root_moves.front();
    const std::vector<Move> legal = engine::legal_moves(job.pos);
    return legal.empty() ? NO_MOVE : legal.front();
}

// Each root move's count as it is known, then the total; a stopped perft has no total.
void Searcher::run(PerftJob& job) {
    const Notation notation{&job.pos, job.variant};
    const std::optional<u64> total = engine::perft_divide(
        job.pos, static_cast<u32>(job.depth), {poll_stop, nullptr, this},
        [this, &notation](Move m, u64 count) {
            out_.line(notation.text(m) + ": " + std::to_string(count));
        });
    if (!total) {
        out_.info_string("go perft stopped: no total");
        return;
    }
    out_.line("\nNodes searched: " + std::to_string(*total));
}

void Searcher::run(BenchJob& job) {
    const std::optional<engine::BenchResult> result =
        engine::bench(job.depth, {poll_stop, nullptr, this}, job.evaluation);
    if (!result) {
        out_.info_string("bench stopped: no total");
        return;
    }
    out_.line("Total time (ms): " + std::to_string(result->elapsed_ms));
    out_.line("Nodes searched: " + std::to_string(result->nodes));
    out_.line("Nodes/second: " +
              std::to_string(result->nodes * 1000 / std::max<u64>(result->elapsed_ms, 1)));
}

void Searcher::run(NewGameJob&) { engine::clear_table(); }

void Searcher::run(ThreadsJob& job) {
    const std::size_t started = engine::set_threads(job.count);
    if (started < job.count)
        out_.info_string("setoption: Threads " + std::to_string(job.count) + " could not all be " +
                         "started, searching on " + std::to_string(started));
}

// Only quit gives a new table up: the program is ending, and the old one stays until then.
void Searcher::run(TableJob& job) {
    const auto quitting = [](void* searcher, u64) {
        return static_cast<const Searcher*>(searcher)->quitting_.load();
    };
    if (!engine::set_table_size(job.mib, {quitting, nullptr, this}) && !quitting_)
        out_.info_string("setoption: Hash " + std::to_string(job.mib) +
                         " MiB cannot be allocated, the table stays as it was");
}

void Searcher::run(ReadyJob&) { out_.line("readyok"); }

// The tables are found by name here and read by the searches that need them; a directory that
// cannot be read is said, and the tables of the others are used all the same.
void Searcher::run(TablebaseJob& job) {
    const engine::TablebaseOpening opening = engine::open_tablebases(job.paths);
    table_problems_said_ = 0;
    for (const std::string& problem : opening.problems) out_.info_string("SyzygyPath: " + problem);
    const TablebaseCounts& counts = opening.counts;
    if (job.paths.empty()) {
        out_.info_string("SyzygyPath: no tablebases");
    } else if (counts.largest == 0) {
        out_.info_string("SyzygyPath: no tablebase files found");
    } else {
        out_.info_string("SyzygyPath: found " + std::to_string(counts.wdl_tables) + " WDL and " +
                         std::to_string(counts.dtz_tables) + " DTZ tables, up to " +
                         std::to_string(counts.largest) + " pieces");
    }
}

void Searcher::run(TablebaseOptionsJob& job) { engine::set_tablebase_options(job.options); }

#ifdef KESTROVANE_TUNE
void Searcher::run(TuneJob& job) { engine::set_tuned_parameter(job.index, job.value); }
#endif

// A file that cannot be loaded is said with the reason, and the network in use stays.
void Searcher::run(NetworkJob& job) {
    if (job.path.empty() || job.path == engine::embedded_network_name()) {
        engine::use_embedded_network();
        return;
    }
    if (const std::optional<std::string> refused = engine::load_network(job.path))
        out_.info_string("EvalFile: cannot load '" + printable(job.path, PATH_QUOTE_LIMIT) +
                         "' (" + *refused + "), the network stays " + engine::network_name());
}

void Searcher::run(EvaluationJob& job) {
    out_.info_string(job.evaluation == Evaluation::Network
                         ? "evaluation: network " + engine::network_name()
                         : std::string("evaluation: classical"));
}

// Both evaluations, whichever the searches use: the network's named.
void Searcher::run(EvalJob& job) {
    const auto line = [&job](std::string_view which, i32 score) {
        const i32 white = job.pos.side_to_move == Color::White ? score : -score;
        return std::string(which) + " evaluation: " + std::to_string(score) +
               " cp (side to move), " + std::to_string(white) + " cp (White)";
    };
    out_.line(line("Classical", evaluate(job.pos)));
    out_.line(line("Network", engine::network_score(job.pos)) + ", network " +
              engine::network_name());
}

void Searcher::report_table_problems() {
    const std::vector<std::string> problems = engine::tablebase_problems();
    for (; table_problems_said_ < problems.size(); ++table_problems_said_)
        out_.info_string("tablebase " + problems[table_problems_said_] +
                         ": searching on without it");
}

std::optional<u64> Searcher::ms_on_clock() const {
    if (!plan_.ponder) return elapsed_ms(received_);
    const Clock::rep hit = hit_at_;
    if (hit == NEVER) return std::nullopt;
    return elapsed_ms(Clock::time_point(Clock::duration(hit)));
}

Verdict Searcher::report_iteration(const IterationReport& report) {
    for (std::size_t line = 0; line < report.lines.size(); ++line)
        out_.line(info_line(report, line, numbered_lines_, wdl_phase_, notation_));
    reported_best_ = report.move;
    reported_reply_ = report.pvs[0].size() > 1 ? report.pvs[0][1] : NO_MOVE;
    return out_of_time(report) ? Verdict::Stop : Verdict::Continue;
}

// The time rule's verdict on a clock. A ponder search still gathers the signals of its
// iterations before ponderhit, when its clock has not started.
bool Searcher::out_of_time(const IterationReport& report) {
    if (!plan_.clock) return false;
    const std::optional<u64> on_clock = ms_on_clock();
    const IterationSignals signals = history_.add(report.depth, report.score, report.move,
                                                  report.elapsed_ms, on_clock.value_or(0));
    return on_clock && stop_after_iteration(*plan_.clock, signals);
}

bool Searcher::poll_stop(void* searcher, u64) {
    return static_cast<const Searcher*>(searcher)->running_stop_asked_;
}

Verdict Searcher::iteration_done(void* searcher, const IterationReport& report) {
    return static_cast<Searcher*>(searcher)->report_iteration(report);
}

}  // namespace kestrovane::uci
