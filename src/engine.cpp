#include "engine.hpp"

#include <algorithm>
#include <bit>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "makemove.hpp"
#include "movegen.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/embedded.hpp"
#include "nnue/file.hpp"
#include "perft.hpp"
#include "tb/root.hpp"

namespace kestrovane::engine {

namespace {

// Adds the leaves below `pos` to `leaves`; false as soon as the hooks ask to stop. A subtree of
// PERFT_POLL_DEPTH plies takes about a millisecond even in rich positions, so a stop is seen
// soon, and one poll per subtree costs nothing measurable.
bool perft_walk(Position& pos, u32 depth, const SearchHooks& hooks, u64& leaves) {
    if (depth <= PERFT_POLL_DEPTH) {
        if (hooks.stop_requested(leaves)) return false;
        leaves += kestrovane::perft(pos, depth);
        return true;
    }
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    for (const Move m : list) {
        make_move(pos, m);
        const bool finished = perft_walk(pos, depth - 1, hooks, leaves);
        unmake_move(pos);
        if (!finished) return false;
    }
    return true;
}

// The set, how the searches use it, and the lock that keeps an opening or a change of the
// options apart from the probes and searches that read them.
struct SharedTablebases {
    std::shared_mutex lock;
    Tablebases set;
    TablebaseOptions options;
};
SharedTablebases& shared_tablebases() {
    static SharedTablebases shared;
    return shared;
}

// What one search probes: nothing without tables. The set stays open for the search's whole
// length, since the search holds the lock that an opening waits for.
TablebaseSearch tablebase_search(const SharedTablebases& shared) {
    const int largest = shared.set.counts().largest;
    if (largest == 0) return {};
    const TablebaseOptions& options = shared.options;
    return {&shared.set, std::min(largest, options.probe_limit), options.probe_depth,
            options.fifty_move_rule ? FiftyMoveRule::Counted : FiftyMoveRule::Ignored};
}

// Every root move ranked by DTZ, or by WDL where the DTZ tables do not answer.
ProbeStatus rank_moves(const Tablebases& set, Position& pos, FiftyMoveRule rule,
                       std::vector<RootTableMove>& ranked) {
    ProbeStatus status = ProbeStatus::MissingTable;
    if (set.counts().dtz_tables > 0) status = rank_root_moves(set, pos, rule, repeats, ranked);
    if (status != ProbeStatus::Ok) status = rank_root_moves_by_wdl(set, pos, rule, repeats, ranked);
    return status;
}

// The root moves the tables let a search play: among those the request allows, the ones of the
// best rank, so that a win is converted, a draw held and a loss put off. Empty when the tables
// do not answer for the root (too many pieces, castling rights, a table missing or broken).
struct TableRoot {
    std::vector<RootTableMove> kept;
    std::vector<Move> moves;
    u64 probes = 0;
};

TableRoot rank_root(const TablebaseSearch& tables, Position& pos, std::span<const Move> wanted) {
    TableRoot root;
    if (tables.set == nullptr || pos.castling != 0 ||
        std::popcount(pos.occupied()) > tables.pieces)
        return root;
    std::vector<RootTableMove> ranked;
    if (rank_moves(*tables.set, pos, tables.rule, ranked) != ProbeStatus::Ok) return root;
    root.probes = ranked.size();
    // The moves asked for, as the search takes them: all of them when none is legal.
    const auto asked = [wanted](const RootTableMove& m) {
        return std::find(wanted.begin(), wanted.end(), m.move) != wanted.end();
    };
    if (std::any_of(ranked.begin(), ranked.end(), asked)) std::erase_if(ranked, std::not_fn(asked));
    if (ranked.empty()) return root;  // mate or stalemate
    int best = ranked.front().rank;
    for (const RootTableMove& m : ranked) best = std::max(best, m.rank);
    for (const RootTableMove& m : ranked) {
        if (m.rank != best) continue;
        root.kept.push_back(m);
        root.moves.push_back(m.move);
    }
    return root;
}

// A network put in use, as each search takes it: the search's reference keeps it alive while
// another is put in use, for the searches after it. Each network put in use has a serial
// number of its own, which tells the engine state that its scores are new.
struct NetworkInUse {
    std::shared_ptr<const nnue::Network> network;
    std::string name;
    u64 serial = 0;
};

// The embedded network, read from the program's own bytes once and never freed.
std::shared_ptr<const nnue::Network> embedded_network() {
    static const std::shared_ptr<const nnue::Network> network(&nnue::embedded_network(),
                                                              [](const nnue::Network*) {});
    return network;
}

// The network in use and the lock that keeps a change apart from the searches that take it.
struct SharedNetwork {
    SharedNetwork() { put_in_use(embedded_network(), std::string(nnue::embedded_network_name())); }

    std::mutex lock;
    NetworkInUse in_use;
    u64 serials = 0;

    // Under the lock: `network` in use from now on.
    void put_in_use(std::shared_ptr<const nnue::Network> network, std::string name) {
        in_use = {std::move(network), std::move(name), ++serials};
    }
};

SharedNetwork& shared_network() {
    static SharedNetwork shared;
    return shared;
}

NetworkInUse network_in_use() {
    SharedNetwork& shared = shared_network();
    const std::lock_guard guard(shared.lock);
    return shared.in_use;
}

// Whether a decorator needs every report for itself, or only changes what the caller is shown:
// then the search makes no report the caller would not, since reading the lines costs it.
enum class Reports { Always, WhenCallerListens };

// The hooks of a search through `decorator`, which holds the caller's hooks as `caller`: the one
// way a decorator takes part. The stop and the deadline pass on to the caller unchanged; each
// report goes to the decorator's `report` first, which answers for the caller.
template <class Decorator>
SearchHooks decorated(Decorator& decorator, Reports reports) {
    const auto pass_stop_on = [](void* context, u64 nodes) {
        return static_cast<const Decorator*>(context)->caller.stop_requested(nodes);
    };
    const auto report = [](void* context, const IterationReport& iteration) {
        return static_cast<Decorator*>(context)->report(iteration);
    };
    const bool listens = reports == Reports::Always || decorator.caller.reports();
    return {pass_stop_on, listens ? +report : nullptr, &decorator, decorator.caller.deadline};
}

// The caller's hooks of a search whose root the tables decide: each line is reported with the
// tables' score of its move, or the search's when that is a mate, which says more.
struct TableScores {
    const SearchHooks& caller;
    std::span<const RootTableMove> kept;
    FiftyMoveRule rule;
    std::vector<RootLine> lines;

    i32 score_of(Move move, i32 searched) const {
        if (is_mate_score(searched)) return searched;
        const auto found = std::find_if(kept.begin(), kept.end(),
                                        [move](const RootTableMove& m) { return m.move == move; });
        return found == kept.end() ? searched : tablebase_score(found->result, rule, 1);
    }

    Verdict report(const IterationReport& iteration) {
        lines.assign(iteration.lines.begin(), iteration.lines.end());
        for (RootLine& line : lines) line.score = score_of(line.move, line.score);
        IterationReport shown = iteration;
        shown.lines = lines;
        shown.score = lines[0].score;
        return caller.report(shown);
    }
};

}  // namespace

i32 clamp_depth(i32 depth) { return std::clamp(depth, MIN_DEPTH, MAX_DEPTH); }

std::optional<IllegalMove> play_moves(Position& pos, std::span<const std::string> moves,
                                      Variant variant) {
    for (const std::string& text : moves) {
        const Move move = move_from_uci(pos, text, variant);
        if (move == NO_MOVE) return IllegalMove{text};
        make_move(pos, move);
    }
    return std::nullopt;
}

std::variant<Position, FenError, IllegalMove> play_game(std::string_view fen,
                                                        std::span<const std::string> moves,
                                                        Variant variant) {
    std::variant<Position, FenError> parsed = Position::from_fen(fen, variant);
    if (FenError* error = std::get_if<FenError>(&parsed)) return std::move(*error);
    Position& pos = std::get<Position>(parsed);
    if (std::optional<IllegalMove> illegal = play_moves(pos, moves, variant))
        return std::move(*illegal);
    return std::move(pos);
}

SearchLimits timed_limits(u64 budget_ms, u64 hard_ms, i32 max_depth) {
    return {budget_ms, std::max(budget_ms, hard_ms), NO_LIMIT, clamp_depth(max_depth)};
}

SearchLimits depth_limits(i32 depth) { return {NO_LIMIT, NO_LIMIT, NO_LIMIT, clamp_depth(depth)}; }

RootMoveChoice choose_root_moves(const Position& pos, std::span<const std::string> texts,
                                 Variant variant) {
    RootMoveChoice choice;
    for (const std::string& text : texts) {
        const Move move = move_from_uci(pos, text, variant);
        if (move == NO_MOVE)
            choice.illegal.push_back(text);
        else
            choice.moves.push_back(move);
    }
    return choice;
}

std::vector<Move> legal_moves(const Position& pos) {
    MoveList list;
    generate_moves(pos, list, GenMode::All);
    return {list.begin(), list.end()};
}

SearchResult search(Position& pos, const SearchLimits& limits, const SearchHooks& hooks,
                    const RootRequest& request) {
    std::exception_ptr failure;
    {
        auto engine = lock_engine();
        SharedTablebases& tables = shared_tablebases();
        const std::shared_lock<std::shared_mutex> reading(tables.lock);
        // The hooks and tables belong to this search alone: the next one starts without them,
        // however this ends.
        struct SearchScope {
            EngineState& state;
            ~SearchScope() {
                state.hooks = {};
                state.tablebases = {};
                state.network = nullptr;
                state.root_tb_hits = 0;
            }
        } scope{*engine};
        const u32 lines = std::clamp(request.lines, MIN_LINES, MAX_LINES);
        const Evaluation evaluation = request.evaluation;
        try {
            // The network stays alive and in this search's use until it ends.
            const NetworkInUse network =
                evaluation == Evaluation::Network ? network_in_use() : NetworkInUse{};
            engine->network = network.network.get();
            engine->use_evaluation({evaluation, network.serial});
            engine->tablebases = tablebase_search(tables);
            const TableRoot root = rank_root(engine->tablebases, pos, request.moves);
            if (root.kept.empty()) {
                engine->hooks = hooks;
                return iterative_deepening(*engine, pos, limits,
                                           {request.moves, lines, evaluation});
            }
            engine->root_tb_hits = root.probes;
            TableScores scores{hooks, root.kept, engine->tablebases.rule, {}};
            engine->hooks = decorated(scores, Reports::WhenCallerListens);
            SearchResult result =
                iterative_deepening(*engine, pos, limits, {root.moves, lines, evaluation});
            result.score = scores.score_of(result.move, result.score);
            return result;
        } catch (const InternalError&) {
            throw;
        } catch (...) {
            // Out of memory, or a front end's hook that failed: nothing of the engine is broken.
            failure = std::current_exception();
        }
    }
    std::rethrow_exception(failure);
}

SearchLine search_line(Position& pos, const SearchLimits& limits, const SearchHooks& hooks,
                       Evaluation evaluation) {
    // The caller's hooks, and the line of each finished iteration kept as it is reported.
    struct Recorder {
        const SearchHooks& caller;
        std::vector<Move> pv;

        Verdict report(const IterationReport& iteration) {
            pv = iteration.pvs[0];
            return caller.report(iteration);
        }
    } recorder{hooks, {}};
    const SearchResult result = search(pos, limits, decorated(recorder, Reports::Always),
                                       {{}, DEFAULT_LINES, evaluation});
    return {result, std::move(recorder.pv)};
}

SearchResult play(Position& pos, const SearchLimits& limits, const Strength& strength, u64 seed,
                  const SearchHooks& hooks, const RootRequest& request) {
    if (strength.full()) return search(pos, limits, hooks, request);
    const Weakness weakness = weakness_at(strength.level);

    // The caller's hooks, shown the lines it asked for, and the last finished iteration's lines
    // kept for the choice.
    struct Recorder {
        const SearchHooks& caller;
        u32 shown;
        u64 budget;
        std::vector<RootLine> lines;

        Verdict report(const IterationReport& iteration) {
            lines.assign(iteration.lines.begin(), iteration.lines.end());
            const std::size_t count = std::min<std::size_t>(shown, iteration.lines.size());
            IterationReport trimmed = iteration;
            trimmed.lines = iteration.lines.first(count);
            trimmed.pvs = iteration.pvs.first(std::min(count, iteration.pvs.size()));
            const Verdict verdict = caller.report(trimmed);
            // The budget ends the move between depths, never inside one, so that every line
            // asked for is a candidate.
            return iteration.nodes >= budget ? Verdict::Stop : verdict;
        }
    } recorder{hooks, std::clamp(request.lines, MIN_LINES, MAX_LINES), weakness.nodes, {}};
    recorder.lines.reserve(MAX_LINES);

    SearchResult result =
        search(pos, limits, decorated(recorder, Reports::Always),
               {request.moves, std::max(request.lines, weakness.lines),
                played_evaluation(strength, request.evaluation)});
    // A search stopped before its first iteration finished has no lines: its move stands.
    if (recorder.lines.empty()) return result;
    result.move = choose_move(pos, recorder.lines, weakness, seed);
    const auto chosen =
        std::find_if(recorder.lines.begin(), recorder.lines.end(),
                     [&](const RootLine& line) { return line.move == result.move; });
    result.score = chosen->score;
    return result;
}

std::optional<u64> perft(Position& pos, u32 depth, const SearchHooks& hooks) {
    u64 leaves = 0;
    if (!perft_walk(pos, depth, hooks, leaves)) return std::nullopt;
    return leaves;
}

std::optional<u64> perft_divide(Position& pos, u32 depth, const SearchHooks& hooks,
                                const std::function<void(Move, u64)>& each_move) {
    MoveList moves;
    generate_moves(pos, moves, GenMode::All);
    u64 total = 0;
    for (const Move m : moves) {
        make_move(pos, m);
        u64 leaves = 0;
        const bool counted = perft_walk(pos, depth - 1, hooks, leaves);
        unmake_move(pos);
        if (!counted) return std::nullopt;
        total += leaves;
        each_move(m, leaves);
    }
    return total;
}

std::optional<std::string> load_network(const std::string& path) {
    nnue::NetworkOrError loaded = nnue::load_network(path);
    if (auto* refused = std::get_if<nnue::NetworkError>(&loaded)) return std::move(refused->reason);
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::shared_ptr<const nnue::Network> network =
        std::move(std::get<std::unique_ptr<nnue::Network>>(loaded));
    SharedNetwork& shared = shared_network();
    const std::lock_guard guard(shared.lock);
    shared.put_in_use(std::move(network), std::move(name));
    return std::nullopt;
}

void use_embedded_network() {
    SharedNetwork& shared = shared_network();
    const std::lock_guard guard(shared.lock);
    if (shared.in_use.network != embedded_network())
        shared.put_in_use(embedded_network(), std::string(embedded_network_name()));
}

std::string network_name() { return network_in_use().name; }

std::string_view embedded_network_name() { return nnue::embedded_network_name(); }

i32 network_score(const Position& pos) {
    return bounded_network_score(nnue::evaluate_full(pos, *network_in_use().network));
}

void warm_up() { lock_engine(); }

void clear_table() { lock_engine()->tt.clear(); }

std::size_t set_threads(std::size_t count) {
    return lock_engine()->set_threads(std::clamp(count, MIN_THREADS, MAX_THREADS));
}

bool set_table_size(std::size_t mib, const SearchHooks& hooks) {
    const auto abandon = [](void* context) {
        return static_cast<const SearchHooks*>(context)->stop_requested(0);
    };
    SearchHooks asked = hooks;
    return lock_engine()->tt.resize(std::clamp(mib, MIN_TABLE_MIB, MAX_TABLE_MIB), abandon,
                                    &asked);
}

TablebaseOpening open_tablebases(std::string_view paths) {
    SharedTablebases& shared = shared_tablebases();
    const std::unique_lock<std::shared_mutex> guard(shared.lock);
    TablebaseOpening opening;
    opening.counts = shared.set.open(paths, opening.problems);
    return opening;
}

WdlProbe probe_wdl(Position& pos) {
    SharedTablebases& shared = shared_tablebases();
    const std::shared_lock<std::shared_mutex> guard(shared.lock);
    return shared.set.probe_wdl(pos);
}

DtzProbe probe_dtz(Position& pos) {
    SharedTablebases& shared = shared_tablebases();
    const std::shared_lock<std::shared_mutex> guard(shared.lock);
    return shared.set.probe_dtz(pos);
}

#ifdef KESTROVANE_TUNE
void set_tuned_parameter(std::size_t index, i32 value) {
    const TunableParameter& tunable = TUNABLE_PARAMETERS.at(index);
    // Under the engine lock, which every search holds: no search reads the set meanwhile.
    const auto engine = lock_engine();
    tuned_network_search.*tunable.field = std::clamp(value, tunable.min, tunable.max);
}
#endif

void set_tablebase_options(const TablebaseOptions& options) {
    SharedTablebases& shared = shared_tablebases();
    const std::unique_lock<std::shared_mutex> guard(shared.lock);
    shared.options = {std::clamp(options.probe_depth, MIN_PROBE_DEPTH, MAX_PROBE_DEPTH),
                      options.fifty_move_rule,
                      std::clamp(options.probe_limit, 0, MAX_PROBE_LIMIT)};
}

std::vector<std::string> tablebase_problems() {
    SharedTablebases& shared = shared_tablebases();
    const std::shared_lock<std::shared_mutex> guard(shared.lock);
    return shared.set.problems();
}

TablebaseCounts tablebase_counts() {
    SharedTablebases& shared = shared_tablebases();
    const std::shared_lock<std::shared_mutex> guard(shared.lock);
    return shared.set.counts();
}

TableRanking rank_by_tablebases(Position& pos) {
    SharedTablebases& shared = shared_tablebases();
    const std::shared_lock<std::shared_mutex> guard(shared.lock);
    // The position's own probe first, so that a ranking fails as that probe would.
    WdlProbe own = shared.set.probe_wdl(pos);
    if (own.status != ProbeStatus::Ok) return {own.status, std::move(own.problem), {}};
    TableRanking ranking;
    ranking.status = rank_moves(shared.set, pos, tablebase_search(shared).rule, ranking.moves);
    if (ranking.status == ProbeStatus::BadTable) {
        const std::vector<std::string> problems = shared.set.problems();
        if (!problems.empty()) ranking.problem = problems.front();
    }
    std::stable_sort(ranking.moves.begin(), ranking.moves.end(),
                     [](const RootTableMove& a, const RootTableMove& b) { return a.rank > b.rank; });
    return ranking;
}

}  // namespace kestrovane::engine
