#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <vector>

#include "draws.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "pv.hpp"
#include "search.hpp"

namespace kestrovane {

#ifdef KESTROVANE_TUNE
SearchParameters tuned_network_search = NETWORK_SEARCH;
#endif

namespace {

constexpr i32 FULL_WINDOW_DEPTH = 3;

// The tables' answer for a node of the search, when they may give one: a position just reached
// by a capture or pawn move (whose WDL value the fifty-move counter cannot change), without
// castling rights, of few enough pieces and at the probe depth. The node ends with it: a mate
// that a deeper search might find instead would be worth no more to the side that wins, which
// converts by the tables at the root. A win is stored as a lower bound and a loss as an upper
// one, since a mate lies beyond either; a draw is exact. Kept out of line: the search pays one
// branch for it when no table is open.
[[gnu::noinline]] std::optional<i32> probe_tablebases(Worker& worker, Position& pos, i32 depth,
                                                      i32 ply) {
    const TablebaseSearch& tables = worker.shared.tablebases;
    if (pos.halfmove_clock != 0 || pos.castling != 0 || depth < tables.depth ||
        std::popcount(pos.occupied()) > tables.pieces || !tables.set->has_wdl_table(pos))
        return std::nullopt;
    const WdlProbe probe = tables.set->probe_wdl(pos);
    // A table missing or broken answers nothing; the search goes on without it, and the front
    // end learns of a broken one from the set.
    if (probe.status != ProbeStatus::Ok) return std::nullopt;
    worker.tb_hits.store(worker.tb_hits.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
    const i32 score = tablebase_score(probe.result, tables.rule, ply);
    const Bound bound = score > 0 ? Bound::Lower : score < 0 ? Bound::Upper : Bound::Exact;
    worker.shared.tt.store(pos.hash, NO_MOVE, score, depth, bound, ply);
    return score;
}

// A null move is unsafe in pawn endings, where passing can be the only losing choice.
bool has_piece_besides_pawns(const Position& pos, Color side) {
    const Bitboard pawns_and_kings =
        pos.pieces[idx(PieceKind::Pawn)] | pos.pieces[idx(PieceKind::King)];
    return (pos.colors[idx(side)] & ~pawns_and_kings) != 0;
}

i32 clamp_alpha(i32 alpha) { return alpha < -MATE_SCORE ? -INFINITE_SCORE : alpha; }
i32 clamp_beta(i32 beta) { return std::min(beta, INFINITE_SCORE); }

bool in_list(const MoveList& list, Move m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

// The root moves a search may play, in generation order: those of the wanted moves that are
// legal, or every legal move when none of them is.
struct RootMoves {
    MoveList moves;
    bool restricted;  // some legal move is left out
};

RootMoves root_moves(const Position& pos, std::span<const Move> wanted) {
    MoveList legal;
    generate_moves(pos, legal, GenMode::All);
    MoveList allowed;
    for (const Move m : legal)
        if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) allowed.push(m);
    if (allowed.empty() || allowed.size() == legal.size()) return {legal, false};
    return {allowed, true};
}

// Restricts the worker's root searches to the root moves less those of the lines already found,
// the line's move of the last depth first; with `filter` false, lets them search every root move.
void restrict_root(Worker& worker, const RootMoves& root, bool filter,
                   std::span<const RootLine> found, Move first) {
    worker.root.active = filter;
    if (!filter) return;
    worker.root.moves = {};
    const auto taken = [found](Move m) {
        return std::any_of(found.begin(), found.end(),
                           [m](const RootLine& line) { return line.move == m; });
    };
    for (const Move m : root.moves)
        if (!taken(m)) worker.root.moves.push(m);
    worker.root.first = first;
}

// A thread's line starts at the root: the network's accumulators are computed for it afresh.
template <Evaluation E>
void start_line(Worker& worker, const Position& root) {
    if constexpr (E == Evaluation::Network)
        worker.accumulators.reset(root, *worker.shared.network);
}

// One search of the root at `depth`, its window widened around `previous` until the score lies
// inside; whatever pvs returned when the search was stopped.
template <Evaluation E>
i32 aspiration_search(Worker& worker, Position& pos, i32 depth, i32 previous) {
    AspirationWindow window =
        initial_window(depth, previous, search_parameters<E>().aspiration_delta);
    for (;;) {
        const i32 score = pvs<E>(worker, pos, depth, 0, window.alpha, window.beta);
        if (stopped(worker) || !widen_window(window, score)) return score;
    }
}

// The root's table move when it is one of `candidates` (a hash collision could put another
// position's move there), else the first candidate.
Move table_move_among(const TranspositionTable& tt, const Position& pos,
                      const MoveList& candidates) {
    if (const auto entry = tt.probe(pos.hash); entry && in_list(candidates, entry->move))
        return entry->move;
    return candidates[0];
}

// What the front end is shown of a finished depth, and its verdict: the lines' variations are
// read from the table only when a front end listens.
class Reporter {
public:
    Reporter(EngineState& state, const Position& root) : state_(state), root_(root) {}

    Verdict report(i32 depth, i32 seldepth, std::span<const RootLine> lines, u64 nodes,
                   u64 elapsed) {
        if (!state_.hooks.reports()) return Verdict::Continue;
        pvs_.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            pvs_[i] = read_pv(state_.tt, root_, lines[i].move);
        const std::optional<u64> tbhits =
            state_.tablebases.set != nullptr ? std::optional(state_.tb_hits()) : std::nullopt;
        return state_.hooks.report({depth, seldepth, lines[0].score, nodes, elapsed,
                                    lines[0].move, lines, pvs_, state_.tt.hashfull(), tbhits});
    }

private:
    EngineState& state_;
    const Position& root_;
    std::vector<std::vector<Move>> pvs_;
};

// The rule of every limit looked at after a finished depth, and the one place that checks the
// soft budget: that, the node limit and a mate found for a mate search. (The depth limit is the
// iterations' bound.)
bool limit_reached(const SearchLimits& limits, u64 elapsed, u64 nodes, i32 score) {
    return elapsed >= limits.soft_ms || nodes >= limits.max_nodes ||
           mate_within(score, mate_plies(limits.mate_moves));
}

// The main thread's iterations. Each depth finds the lines one after the other, each the best of
// the moves the lines before it left, and reports them best first; the result is the first line
// of the last finished depth. No depth starts after a limit or the front end's verdict said stop.
template <Evaluation E>
SearchResult main_iterations(Worker& worker, Position& pos, const SearchLimits& limits,
                             const RootMoves& root, u32 line_count) {
    EngineState& state = worker.shared;
    Reporter reporter(state, pos);
    start_line<E>(worker, pos);
    // Until an iteration finds better: the first generated moves, scored 0. At least one line,
    // and no more than there are moves.
    std::vector<RootLine> lines;
    const u32 count = std::clamp(line_count, 1u, root.moves.size());
    for (u32 i = 0; i < count; ++i) lines.push_back({root.moves[i], 0});
    const bool filter = root.restricted || lines.size() > 1;

    std::vector<RootLine> found;
    for (i32 depth = 1; depth <= limits.max_depth; ++depth) {
        state.main_depth.store(depth, std::memory_order_relaxed);
        found.clear();
        for (const RootLine& line : lines) {
            restrict_root(worker, root, filter, found, depth > 1 ? line.move : NO_MOVE);
            const i32 score = aspiration_search<E>(worker, pos, depth, line.score);
            if (stopped(worker)) {
                // An interrupted iteration proves nothing: keep the last finished one. Depth 1
                // has none; its line takes the score 0 and the table's move from an earlier
                // search, and the lines after it are not searched.
                if (depth >= 2) return {state.nodes(), lines[0].score, depth, lines[0].move};
                found.push_back(
                    {table_move_among(state.tt, pos, filter ? worker.root.moves : root.moves),
                     score});
                break;
            }
            found.push_back({worker.root_best, score});
        }
        // Best first, whatever the order in which the searches found them.
        std::stable_sort(found.begin(), found.end(),
                         [](const RootLine& a, const RootLine& b) { return a.score > b.score; });
        lines.swap(found);
        worker.completed = {depth, lines[0]};

        const u64 elapsed = elapsed_ms(state.start);
        const u64 nodes = state.nodes();
        const Verdict verdict = reporter.report(depth, worker.seldepth, lines, nodes, elapsed);
        if (verdict == Verdict::Stop || limit_reached(limits, elapsed, nodes, lines[0].score))
            return {nodes, lines[0].score, depth, lines[0].move};
    }
    return {state.nodes(), lines[0].score, limits.max_depth, lines[0].move};
}

// A helper thread's share of the search: iterations of its own over the same root moves, which
// fill the table the main thread reads. The first helper, and every second one after it, keeps
// a depth ahead of the main thread, the others level with it, so that not every thread walks
// the same tree at the same time; a helper left behind skips the depths the main thread has
// already searched, whose results the table holds. With `may_end_search`, a helper that finishes
// the last depth ends the search: its line is the result (take_deepest_line).
template <Evaluation E>
void helper_iterations(Worker& worker, const Position& root_position, const RootMoves& root,
                       i32 max_depth, std::size_t helper, bool may_end_search) {
    Position pos = root_position;
    start_line<E>(worker, pos);
    restrict_root(worker, root, root.restricted, {}, NO_MOVE);
    const i32 ahead = helper % 2 == 0 ? 1 : 0;
    i32 previous = 0;
    for (i32 depth = 1 + ahead; depth <= max_depth; ++depth) {
        const i32 main_depth = worker.shared.main_depth.load(std::memory_order_relaxed);
        depth = std::min(max_depth, std::max(depth, main_depth + ahead));
        const i32 score = aspiration_search<E>(worker, pos, depth, previous);
        if (stopped(worker)) return;
        previous = score;
        worker.root.first = worker.root_best;
        worker.completed = {depth, {worker.root_best, score}};
        if (depth == max_depth && may_end_search) worker.shared.stop_search();
    }
}

// With one line asked for, a helper that finished a deeper iteration than the main thread has
// looked further, and its line becomes the result, reported as the search's last iteration.
// The helpers have stopped, so their iterations are read as they will stay.
void take_deepest_line(EngineState& state, const Position& pos, SearchResult& result) {
    const Worker* deepest = &state.main();
    for (const auto& worker : state.workers)
        if (worker->completed.depth > deepest->completed.depth) deepest = worker.get();
    if (deepest->is_main) return;
    const CompletedDepth& found = deepest->completed;
    // The search has ended: the verdict has nothing left to stop.
    Reporter(state, pos).report(found.depth, deepest->seldepth, std::span(&found.line, 1),
                                result.nodes, elapsed_ms(state.start));
    result = {result.nodes, found.line.score, found.depth, found.line.move};
}

// The helper threads' part in one search: started with it, stopped and waited for once the main
// thread has its result, or when it fails. Every worker's root filter ends with the search.
template <Evaluation E>
class HelperRun {
public:
    // The helpers read a copy of the root: the main thread's position changes as it searches.
    HelperRun(EngineState& state, const Position& pos, const RootMoves& root, i32 max_depth,
              bool may_end_search)
        : state_(state), root_position_(pos) {
        if (state.helpers.size() == 0) return;
        state.helpers.start([this, &root, max_depth, may_end_search](std::size_t helper) {
            try {
                helper_iterations<E>(*state_.workers[helper + 1], root_position_, root,
                                     max_depth, helper, may_end_search);
            } catch (...) {
                // The main thread learns of the failure when it waits for the helpers, so it
                // must not search on without end.
                state_.stop_search();
                throw;
            }
        });
        running_ = true;
    }
    HelperRun(const HelperRun&) = delete;
    HelperRun& operator=(const HelperRun&) = delete;

    // Stops the helpers and waits for them; rethrows a failure of theirs.
    void stop_and_join() {
        if (!running_) return;
        running_ = false;
        state_.stop_search();
        state_.helpers.wait();
    }

    // Reached without stop_and_join() only when the main thread failed: its failure is on its
    // way, and one of the helpers' would be a second.
    ~HelperRun() {
        try {
            stop_and_join();
        } catch (...) {
        }
        for (const auto& worker : state_.workers) worker->root.active = false;
    }

private:
    EngineState& state_;
    const Position root_position_;
    bool running_ = false;
};

// The helpers search beside this thread until it has its result, or until one of them finishes
// the last depth when a single line is asked for.
template <Evaluation E>
SearchResult search_threads(EngineState& state, Position& pos, const SearchLimits& limits,
                            const RootMoves& root, u32 lines) {
    HelperRun<E> helpers(state, pos, root, limits.max_depth, lines <= 1);
    SearchResult result = main_iterations<E>(state.main(), pos, limits, root, lines);
    helpers.stop_and_join();
    result.nodes = state.nodes();
    return result;
}

}  // namespace

bool repeats(const Position& pos) {
    const auto& stack = pos.undo_stack;
    const std::size_t reach = std::min<std::size_t>(pos.halfmove_clock, stack.size());
    for (std::size_t back = 4; back <= reach; back += 2)
        if (stack[stack.size() - back].hash == pos.hash) return true;
    return false;
}

i32 tablebase_score(TbResult result, FiftyMoveRule rule, i32 ply) {
    const bool counted = rule == FiftyMoveRule::Counted;
    switch (result) {
        case TbResult::Win:
            return TB_WIN_SCORE - ply;
        case TbResult::CursedWin:
            return counted ? 0 : TB_WIN_SCORE - ply;
        case TbResult::Draw:
            return 0;
        case TbResult::BlessedLoss:
            return counted ? 0 : ply - TB_WIN_SCORE;
        case TbResult::Loss:
            return ply - TB_WIN_SCORE;
    }
    return 0;
}

AspirationWindow initial_window(i32 depth, i32 previous_score, i32 delta) {
    if (depth <= FULL_WINDOW_DEPTH) return {-INFINITE_SCORE, INFINITE_SCORE, delta};
    return {clamp_alpha(previous_score - delta), clamp_beta(previous_score + delta), delta};
}

bool widen_window(AspirationWindow& window, i32 score) {
    // A tablebase result lies thousands of centipawns from any evaluation: the window opens at
    // once on that side rather than doubling its way there. (No search without tables sees
    // such a score.)
    if (is_tablebase_score(score)) [[unlikely]] {
        if (score <= window.alpha) {
            window.alpha = -INFINITE_SCORE;
            return true;
        }
        if (score >= window.beta) {
            window.beta = INFINITE_SCORE;
            return true;
        }
        return false;
    }
    if (score <= window.alpha) {
        // Fail low: open downwards and pull beta halfway down, the score is lower than hoped.
        window.beta = (window.alpha + window.beta) / 2;
        window.alpha = clamp_alpha(score - window.delta);
    } else if (score >= window.beta) {
        window.beta = clamp_beta(score + window.delta);
    } else {
        return false;
    }
    window.delta *= 2;
    return true;
}

SearchResult iterative_deepening(EngineState& state, Position& pos, const SearchLimits& limits,
                                 const RootRequest& request) {
    // 1. Fresh per-search bookkeeping on every thread; only the table carries over.
    state.start = Clock::now();
    state.deadline = later_by(state.start, limits.hard_ms);
    state.max_nodes = limits.max_nodes;
    for (const auto& worker : state.workers) worker->start_search();
    state.tt.new_search();

    // 2. The root moves the search may play; none means mate or stalemate.
    const RootMoves root = root_moves(pos, request.moves);
    if (root.moves.empty()) return {0, 0, 0, NO_MOVE};

    // 3. Every thread searches by the one evaluation chosen for the whole search.
    const bool single_line = request.lines <= 1;
    SearchResult result =
        request.evaluation == Evaluation::Network
            ? search_threads<Evaluation::Network>(state, pos, limits, root, request.lines)
            : search_threads<Evaluation::Classical>(state, pos, limits, root, request.lines);

    // 4. The deepest finished iteration of any thread gives the move; the lines of a MultiPV
    //    search are the main thread's alone.
    if (single_line) take_deepest_line(state, pos, result);
    return result;
}

// Principal variation search: negamax alpha-beta with null-window searches of the later moves.
template <Evaluation E>
i32 pvs(Worker& worker, Position& pos, i32 depth, i32 ply, i32 alpha, i32 beta,
        Bitboard checkers) {
    constexpr const SearchParameters& P = search_parameters<E>();
    // 1. Node tick.
    if (tick_node(worker)) return 0;
    TranspositionTable& tt = worker.shared.tt;

    // 2. Draws and the ply limit; the root always searches.
    if (ply > 0) {
        if (fifty_move_draw(pos) || repeats(pos) || insufficient_material(pos)) return 0;
        if (ply >= MAX_PLY) return evaluate<E>(worker, pos);
    }

    // 3. Mate-distance pruning: no score here can beat a mate already found nearer the root.
    const i32 node_alpha = std::max(alpha, ply - MATE_SCORE);
    const i32 node_beta = std::min(beta, MATE_SCORE - 1 - ply);
    if (node_alpha >= node_beta) return node_alpha;

    // 4. Check extension; the horizon hands over to the quiescence search.
    const bool checked = checkers != 0;
    const i32 d = depth + (checked ? 1 : 0);
    if (d <= 0) return quiescence<E>(worker, pos, ply, node_alpha, node_beta, checkers);

    // 5. Node type, from the window as received.
    const bool pv_node = beta - alpha > 1;

    // 6. Transposition table: the move to try first, and a cut-off in null-window nodes.
    Move tt_move = NO_MOVE;
    if (const auto entry = tt.probe(pos.hash)) {
        tt_move = entry->move;
        if (!pv_node && entry->depth >= d) {
            const i32 s = score_from_tt(entry->score, ply);
            if (entry->bound == Bound::Exact || (entry->bound == Bound::Lower && s >= node_beta) ||
                (entry->bound == Bound::Upper && s <= node_alpha))
                return s;
        }
    }

    // And below the root the tablebases, which end the node wherever they answer.
    if (worker.shared.tablebases.pieces != 0 && ply > 0) [[unlikely]] {
        if (const std::optional<i32> s = probe_tablebases(worker, pos, d, ply)) return *s;
    }

    // 7. Static evaluation, only where the pruning below may use it.
    const bool prunable = !pv_node && !checked;
    const i32 eval = prunable ? evaluate<E>(worker, pos) : 0;

    // 8. Pruning before the move loop.
    if (prunable) {
        // Reverse futility: far enough above beta that a shallow search will not come back.
        if (d <= P.reverse_futility_depth && eval - P.reverse_futility_margin * d >= node_beta &&
            std::abs(node_beta) < MATE_THRESHOLD)
            return eval;
        // Null move: if passing still holds beta, a real move will too.
        if (d >= P.null_move_depth && eval >= node_beta &&
            has_piece_besides_pawns(pos, pos.side_to_move)) {
            const i32 null_depth = d - P.null_move_reduction - d / P.null_move_divisor;
            make_null_move<E>(worker, pos);
            if (null_depth > 0) tt.prefetch(pos.hash);
            const i32 v = -pvs<E>(worker, pos, null_depth, ply + 1, -node_beta, 1 - node_beta,
                                  checkers_of(pos));
            unmake_null_move<E>(worker, pos);
            if (stopped(worker)) return 0;
            if (v >= node_beta && !is_mate_score(v)) return node_beta;
        }
    }

    // 9. Moves: none means mate or stalemate, neither of which is stored. A root search may be
    // limited to some of the moves, with the one to try first.
    MoveList list;
    generate_moves(pos, list, GenMode::All, checkers);
    if (list.empty()) return checked ? ply - MATE_SCORE : 0;
    if (ply == 0 && worker.root.active) [[unlikely]] {
        list = worker.root.moves;
        if (worker.root.first != NO_MOVE) tt_move = worker.root.first;
    }
    OrderedMoves ordered(pos, list, tt_move, ply, worker.killers, worker.history);

    // 10. Move loop.
    const bool futility_node = prunable && d <= P.futility_depth;
    const i32 futility_value = eval + P.futility_margin * d;
    const bool late_pruning_node = prunable && d <= P.late_move_pruning_depth;
    const u32 late_move_limit = static_cast<u32>(d * d + P.late_move_base);

    Move quiets[MAX_QUIETS];
    int quiet_count = 0;
    i32 best = -INFINITE_SCORE;
    Move best_move = NO_MOVE;
    i32 running_alpha = node_alpha;

    for (u32 i = 0; i < ordered.size(); ++i) {
        const Move m = ordered[i];
        const bool quiet = !is_tactical(m);

        // 10.1 Prune quiet moves once some move has kept us out of the mated range.
        if (quiet && best > -MATE_THRESHOLD) {
            if (futility_node && futility_value <= running_alpha) continue;
            if (late_pruning_node && i >= late_move_limit) continue;
        }

        // 10.2 Make. The child's table slot is fetched from memory while the move is made, or
        // once it is made for a check at the horizon: quiescence nodes never read the table, and
        // their first read is the evaluation cache instead.
        if (d > 1)
            tt.prefetch(hash_after(pos, m));
        else
            worker.evals.prefetch(hash_after(pos, m));
        make_move<E>(worker, pos, m);
        const Bitboard child_checkers = checkers_of(pos);
        const bool gives_check = child_checkers != 0;
        if (d == 1 && gives_check) tt.prefetch(pos.hash);

        // 10.3 Search: the first move with the full window, the rest with a null window, reduced
        // when late and quiet, re-searched when they surprise.
        i32 v;
        if (i == 0) {
            v = -pvs<E>(worker, pos, d - 1, ply + 1, -node_beta, -running_alpha, child_checkers);
        } else {
            i32 r = 0;
            if (!gives_check && d >= P.reduction_depth && !checked && quiet)
                r = std::min(1 + (i >= 6) + (i >= 12 && d >= 6) - (pv_node ? 1 : 0), d - 2);
            v = -pvs<E>(worker, pos, d - 1 - r, ply + 1, -running_alpha - 1, -running_alpha,
                        child_checkers);
            if (r > 0 && v > running_alpha)
                v = -pvs<E>(worker, pos, d - 1, ply + 1, -running_alpha - 1, -running_alpha,
                            child_checkers);
            if (v > running_alpha && v < node_beta)
                v = -pvs<E>(worker, pos, d - 1, ply + 1, -node_beta, -running_alpha,
                            child_checkers);
        }

        // 10.4 Unmake; a stopped search learns nothing.
        unmake_move<E>(worker, pos);
        if (stopped(worker)) return 0;

        // 10.5 Score.
        if (v > best) {
            best = v;
            best_move = m;
            if (v > running_alpha) {
                // 10.6 Cut-off: a quiet move teaches killers and history.
                if (v >= node_beta) {
                    if (quiet)
                        reward_cutoff(worker.killers, worker.history, pos.side_to_move, ply, m, d,
                                      std::span<const Move>(quiets, quiet_count));
                    break;
                }
                running_alpha = v;
            }
        }

        // 10.7 Remember the quiet moves that failed to cut, for the malus.
        if (quiet && quiet_count < MAX_QUIETS) quiets[quiet_count++] = m;
    }

    // 11. Store and return.
    const Bound bound = best <= node_alpha  ? Bound::Upper
                        : best >= node_beta ? Bound::Lower
                                            : Bound::Exact;
    tt.store(pos.hash, best_move, best, d, bound, ply);
    if (ply == 0) worker.root_best = best_move;
    return best;
}

template i32 pvs<Evaluation::Classical>(Worker&, Position&, i32, i32, i32, i32, Bitboard);
template i32 pvs<Evaluation::Network>(Worker&, Position&, i32, i32, i32, i32, Bitboard);

}  // namespace kestrovane
