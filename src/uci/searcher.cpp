#include "searcher.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench.hpp"
#include "engine.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "pv.hpp"
#include "report.hpp"

namespace kestrovane::uci {

namespace {

// A deadline that never comes rather than a plain wait: this compiler's libstdc++ gives the plain
// wait a newer symbol version than the wheel's manylinux policy allows, and the program must
// start wherever the wheel installs.
template <class Ready>
void wait_until_ready(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                      Ready ready) {
    signal.wait_until(lock, Clock::time_point::max(), ready);
}

// A bug, not bad input: said on both streams, and the program keeps serving what still works.
void report_failure(Output& out, const InternalError& error) {
    std::fprintf(stderr, "internal failure: %s\n", error.text.c_str());
    out.info_string("internal failure: " + error.text);
}

}  // namespace

Searcher::Searcher(Output& out) : out_(out), thread_(&Searcher::serve, this) {}

Searcher::~Searcher() {
    stop();
    finish();
}

void Searcher::submit(Job job) {
    Ticket ticket;
    if (const auto* search = std::get_if<SearchJob>(&job)) {
        ticket.search = true;
        ticket.infinite = search->plan.infinite;
        ticket.ponder = search->plan.ponder;
    }
    {
        const std::lock_guard lock(mutex_);
        stop_tickets(StopScope::Unending);
        queue_.push_back({std::move(job), ticket});
    }
    released_.notify_all();
    work_.notify_one();
}

void Searcher::make_way() {
    {
        const std::lock_guard lock(mutex_);
        stop_tickets(StopScope::Unending);
    }
    released_.notify_all();
}

void Searcher::stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_tickets(StopScope::Every);
    }
    released_.notify_all();
}

void Searcher::stop_tickets(StopScope scope) {
    const auto applies = [scope](const Ticket& ticket) {
        return scope == StopScope::Every || ticket.unending();
    };
    for (Entry& entry : queue_)
        if (applies(entry.ticket)) entry.ticket.stopped = true;
    if (running_ && applies(*running_)) {
        running_->stopped = true;
        stop_ = true;
    }
}

bool Searcher::ponderhit() {
    {
        const std::lock_guard lock(mutex_);
        Ticket* latest = nullptr;
        for (auto it = queue_.rbegin(); it != queue_.rend() && latest == nullptr; ++it)
            if (it->ticket.search) latest = &it->ticket;
        if (latest == nullptr && running_ && running_->search) latest = &*running_;
        if (latest == nullptr || !latest->ponder || latest->stopped || latest->hit) return false;
        latest->hit = Clock::now();
        if (running_ && latest == &*running_) {
            hit_at_ = latest->hit->time_since_epoch().count();
            ponder_hit_ = true;
        }
    }
    released_.notify_all();
    return true;
}

void Searcher::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void Searcher::serve() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            wait_until_ready(work_, lock, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job.emplace(std::move(queue_.front().job));
            running_ = queue_.front().ticket;
            queue_.pop_front();
            // A job stopped or hit while it waited starts that way.
            stop_ = running_->stopped;
            if (running_->hit) hit_at_ = running_->hit->time_since_epoch().count();
            ponder_hit_ = running_->hit.has_value();
        }
        try {
            std::visit([this](auto& next) { run(next); }, *job);
        } catch (const InternalError& error) {
            report_failure(out_, error);
        }
        const std::lock_guard lock(mutex_);
        running_.reset();
        if (queue_.empty()) emptied_.notify_all();
    }
}

bool Searcher::idle() {
    const std::lock_guard lock(mutex_);
    return queue_.empty() && !running_;
}

void Searcher::wait_idle() {
    std::unique_lock lock(mutex_);
    wait_until_ready(emptied_, lock, [this] { return queue_.empty() && !running_; });
}

void Searcher::run(SearchJob& job) {
    plan_ = job.plan;
    received_ = job.received;
    history_ = {};
    numbered_lines_ = job.lines > 1;
    finished_ = false;
    reported_best_ = NO_MOVE;
    reported_reply_ = NO_MOVE;
    const SearchLimits limits = started_late(plan_.limits, elapsed_ms(job.received));
    SearchResult result{0, 0, 0, NO_MOVE};
    try {
        result = engine::search(job.pos, limits, {poll_search, iteration_done, this},
                                {job.root_moves, job.lines});
    } catch (const InternalError& error) {
        // The go still gets its one bestmove.
        report_failure(out_, error);
    }
    if (result.move == NO_MOVE)
        out_.line(in_check(job.pos) ? "info depth 0 score mate 0" : "info depth 0 score cp 0");

    // go infinite answers only after stop, go ponder only after ponderhit or stop.
    {
        std::unique_lock lock(mutex_);
        wait_until_ready(released_, lock, [this] { return !running_->unending(); });
    }
    const Move reply = result.move == reported_best_ ? reported_reply_ : NO_MOVE;
    out_.line(bestmove_line(result.move, reply));
}

// Each root move's count as it is known, then the total; a stopped perft has no total.
void Searcher::run(PerftJob& job) {
    MoveList moves;
    generate_moves(job.pos, moves, false);
    u64 total = 0;
    for (const Move m : moves) {
        make_move(job.pos, m);
        const std::optional<u64> count =
            engine::perft(job.pos, static_cast<u32>(job.depth - 1), {poll_stop, nullptr, this});
        unmake_move(job.pos);
        if (!count) {
            out_.info_string("go perft stopped: no total");
            return;
        }
        total += *count;
        out_.line(move_to_uci(m) + ": " + std::to_string(*count));
    }
    out_.line("\nNodes searched: " + std::to_string(total));
}

void Searcher::run(BenchJob& job) {
    const std::optional<engine::BenchResult> result =
        engine::bench(job.depth, {poll_stop, nullptr, this});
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

void Searcher::run(TableJob& job) {
    if (!engine::set_table_size(job.mib))
        out_.info_string("setoption: Hash " + std::to_string(job.mib) +
                         " MiB cannot be allocated, the table stays as it was");
}

u64 Searcher::ms_since_ponderhit() const {
    return elapsed_ms(Clock::time_point(Clock::duration(hit_at_.load())));
}

bool Searcher::search_limit_reached(u64 nodes) const {
    if (stop_ || finished_ || nodes >= plan_.node_cap) return true;
    return plan_.ponder && ponder_hit_ && plan_.clock &&
           ms_since_ponderhit() >= plan_.clock->hard_ms;
}

void Searcher::report_iteration(const EngineState& state, const Position& root,
                                const IterationReport& report) {
    const int hashfull = state.tt.hashfull();
    for (std::size_t line = 0; line < report.lines.size(); ++line) {
        const std::vector<Move> pv = read_pv(state.tt, root, report.lines[line].move);
        out_.line(info_line(report, line, numbered_lines_, hashfull, pv));
        if (line == 0) {
            reported_best_ = report.move;
            reported_reply_ = pv.size() > 1 ? pv[1] : NO_MOVE;
        }
    }

    // The limits the driver does not know: a mate found soon enough, and the time rule. Both
    // end the search at its next clock poll.
    const bool mate_found = plan_.mate_moves > 0 && report.score >= MATE_THRESHOLD &&
                            (MATE_SCORE - report.score + 1) / 2 <= plan_.mate_moves;
    if (mate_found || out_of_time(report)) finished_ = true;
}

// The clock runs from the go, or for a ponder search from ponderhit; a ponder search still
// gathers the signals of its iterations before that.
bool Searcher::out_of_time(const IterationReport& report) {
    if (!plan_.clock) return false;
    const bool running = !plan_.ponder || ponder_hit_;
    const u64 on_clock = !running ? 0 : plan_.ponder ? ms_since_ponderhit() : elapsed_ms(received_);
    if (!plan_.adaptive) return running && on_clock >= plan_.clock->soft_ms;
    const IterationSignals signals =
        history_.add(report.depth, report.score, report.move, report.elapsed_ms, on_clock);
    return running && stop_after_iteration(*plan_.clock, signals);
}

bool Searcher::poll_search(void* searcher, u64 nodes) {
    return static_cast<const Searcher*>(searcher)->search_limit_reached(nodes);
}

bool Searcher::poll_stop(void* searcher, u64) {
    return static_cast<const Searcher*>(searcher)->stop_;
}

void Searcher::iteration_done(void* searcher, const EngineState& state, const Position& root,
                              const IterationReport& report) {
    static_cast<Searcher*>(searcher)->report_iteration(state, root, report);
}

}  // namespace kestrovane::uci
