#include "searcher.hpp"

#include <cstdio>

#include "engine.hpp"
#include "pv.hpp"
#include "report.hpp"

namespace kestrovane::uci {

Searcher::~Searcher() {
    stop();
    wait();
}

void Searcher::start(Position pos, const SearchPlan& plan) {
    wait();
    plan_ = plan;
    stop_ = false;
    finish_ = false;
    ponder_hit_ = false;
    reported_best_ = NO_MOVE;
    reported_reply_ = NO_MOVE;
    busy_ = true;
    thread_ = std::thread(&Searcher::run, this, std::move(pos));
}

void Searcher::stop() {
    if (!busy_) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    released_.notify_all();
}

bool Searcher::ponderhit() {
    if (!busy_ || !plan_.ponder || ponder_hit_) return false;
    {
        const std::lock_guard lock(mutex_);
        hit_at_ = Clock::now().time_since_epoch().count();
        ponder_hit_ = true;
    }
    released_.notify_all();
    return true;
}

void Searcher::wait() {
    if (thread_.joinable()) thread_.join();
}

u64 Searcher::ms_since_ponderhit() const {
    return elapsed_ms(Clock::time_point(Clock::duration(hit_at_.load())));
}

bool Searcher::wants_stop(u64 nodes) const {
    if (stop_ || finish_ || nodes >= plan_.node_cap) return true;
    return ponder_hit_ && plan_.ponder_clock && ms_since_ponderhit() >= plan_.ponder_clock->hard_ms;
}

void Searcher::hear(const EngineState& state, const Position& root,
                    const IterationReport& report) {
    const std::vector<Move> pv = read_pv(state.tt, root, report.move);
    out_.line(info_line(report, state.seldepth, state.tt.hashfull(), pv));
    reported_best_ = report.move;
    reported_reply_ = pv.size() > 1 ? pv[1] : NO_MOVE;

    // The limits the driver does not know: a mate found soon enough, and the soft budget of a
    // ponder search since ponderhit. Both end the search at its next clock poll.
    const bool mate_found = plan_.mate_moves > 0 && report.score >= MATE_THRESHOLD &&
                            (MATE_SCORE - report.score + 1) / 2 <= plan_.mate_moves;
    const bool ponder_budget_spent = ponder_hit_ && plan_.ponder_clock &&
                                     ms_since_ponderhit() >= plan_.ponder_clock->soft_ms;
    if (mate_found || ponder_budget_spent) finish_ = true;
}

bool Searcher::poll_stop(void* searcher, u64 nodes) {
    return static_cast<const Searcher*>(searcher)->wants_stop(nodes);
}

void Searcher::iteration_done(void* searcher, const EngineState& state, const Position& root,
                              const IterationReport& report) {
    static_cast<Searcher*>(searcher)->hear(state, root, report);
}

void Searcher::run(Position pos) {
    SearchResult result{0, 0, 0, NO_MOVE};
    try {
        result = engine::search(pos, plan_.limits, {poll_stop, iteration_done, this});
    } catch (const InternalError& error) {
        // A bug, not bad input: reported, and the go still gets its one bestmove.
        std::fprintf(stderr, "internal failure: %s\n", error.text.c_str());
        out_.info_string("internal failure: " + error.text);
    }
    if (result.move == NO_MOVE)
        out_.line(in_check(pos) ? "info depth 0 score mate 0" : "info depth 0 score cp 0");

    // go infinite answers only after stop, go ponder only after ponderhit or stop.
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] {
            return stop_ || !(plan_.infinite || (plan_.ponder && !ponder_hit_));
        });
    }
    const Move reply = result.move == reported_best_ ? reported_reply_ : NO_MOVE;
    // Idle before the line goes out: a GUI may send the next go as soon as it reads it.
    busy_ = false;
    out_.line(bestmove_line(result.move, reply));
}

}  // namespace kestrovane::uci
