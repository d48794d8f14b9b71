// The requests that use the process-wide engine state: searches, warm-up and clearing.
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "interrupt.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* TIMED_PARAMETERS[] = {"fen", "budget_ms", "hard_ms", "moves", "max_depth"};
// A timed request's parameters, then the keyword-only rules of the game and evaluation.
constexpr const char* ANALYSIS_PARAMETERS[] = {"fen",       "budget_ms", "hard_ms",   "moves",
                                               "max_depth", "chess960",  "evaluation"};
constexpr const char* SEARCH_DEPTH_PARAMETERS[] = {"fen", "depth"};
constexpr Signature BEST_MOVE{"best_move", TIMED_PARAMETERS, 3};
constexpr Signature SEARCH_TIMED{"search_timed", ANALYSIS_PARAMETERS, 3, 5};
constexpr Signature SEARCH_LINE{"search_line", ANALYSIS_PARAMETERS, 3, 5};
constexpr Signature SEARCH_DEPTH{"search_depth", SEARCH_DEPTH_PARAMETERS, 2};
// A timed request's parameters, then keyword-only ones: the strength, the seed, the root moves,
// the rules of the game and the evaluation.
constexpr const char* PLAY_PARAMETERS[] = {
    "fen", "budget_ms", "hard_ms", "moves", "max_depth", "elo", "skill", "seed", "root_moves",
    "chess960", "evaluation"};
constexpr Signature PLAY_MOVE{"play_move", PLAY_PARAMETERS, 3, 5};

// The arguments of a timed search of a game: best_move, search_timed and search_line take the
// same ones, and the last two the rules of the game and the evaluation as keywords. best_move
// searches by the classical evaluation, the others by the network unless asked otherwise.
struct TimedRequest {
    std::string_view fen;
    u64 budget_ms = 0;
    u64 hard_ms = 0;
    std::vector<std::string> moves;
    i32 max_depth = engine::DEFAULT_MAX_DEPTH;
    Variant variant = Variant::Standard;
    Evaluation evaluation = Evaluation::Classical;
};

// Converts the bound arguments of a timed request (its first five slots) in parameter order, or
// raises.
bool convert_timed_request(std::span<PyObject* const> slots, TimedRequest& request) {
    return convert("fen", text_rule, slots[0], request.fen) &&
           convert("budget_ms", unsigned_rule, slots[1], request.budget_ms) &&
           convert("hard_ms", unsigned_rule, slots[2], request.hard_ms) &&
           (slots[3] == nullptr || convert("moves", move_list_rule, slots[3], request.moves)) &&
           (slots[4] == nullptr || convert("max_depth", signed32_rule, slots[4], request.max_depth));
}

// Converts the `chess960` argument, when given, into the request's rules, or raises.
bool convert_variant(PyObject* slot, TimedRequest& request) {
    return slot == nullptr || convert("chess960", variant_rule, slot, request.variant);
}

// Converts the `evaluation` argument into the request's evaluation, the network when it is
// left out, or raises.
bool convert_evaluation(PyObject* slot, TimedRequest& request) {
    request.evaluation = Evaluation::Network;
    return slot == nullptr || convert("evaluation", evaluation_rule, slot, request.evaluation);
}

// Binds and converts a timed request's arguments, with the rules of the game and the evaluation
// after them when the signature has those parameters, or raises.
bool read_timed_request(const Signature& signature, PyObject* positional, PyObject* keywords,
                        TimedRequest& request) {
    PyObject* slots[std::size(ANALYSIS_PARAMETERS)];
    const std::span<PyObject*> bound(slots, signature.parameters.size());
    return bind_arguments(signature, positional, keywords, bound) &&
           convert_timed_request(bound, request) &&
           (bound.size() < std::size(ANALYSIS_PARAMETERS) ||
            (convert_variant(bound[5], request) && convert_evaluation(bound[6], request)));
}

// The position a timed request searches, after binding and converting its arguments and
// playing its game, or nullopt with the exception raised.
std::optional<Position> read_timed_game(const Signature& signature, PyObject* positional,
                                        PyObject* keywords, TimedRequest& request) {
    if (!read_timed_request(signature, positional, keywords, request))
        return std::nullopt;
    return game_position(request.fen, request.moves, request.variant);
}

// The timed search of `pos`, the game's position, that a request asks for, made by `search`
// (engine::search or engine::search_line), or nullopt with the caller's exception raised. Ctrl-C
// ends it as the hard cap would: a handler that returns normally gets what was found so far, one
// that raises gets nothing.
template <class Found>
std::optional<Found> timed_search(const TimedRequest& request, Position& pos,
                                  Found (*search)(Position&, const SearchLimits&,
                                                  const SearchHooks&, Evaluation)) {
    InterruptWatch watch;
    Found found = search(
        pos, engine::timed_limits(request.budget_ms, request.hard_ms, request.max_depth),
        watch.hooks(), request.evaluation);
    if (watch.interrupted() && !watch.deliver())
        return std::nullopt;
    return found;
}

// The two searches timed_search makes; the facade's functions have a default argument, so they
// are wrapped rather than passed by address.
SearchResult plain_search(Position& pos, const SearchLimits& limits, const SearchHooks& hooks,
                          Evaluation evaluation) {
    return engine::search(pos, limits, hooks, {{}, engine::DEFAULT_LINES, evaluation});
}

engine::SearchLine line_search(Position& pos, const SearchLimits& limits,
                               const SearchHooks& hooks, Evaluation evaluation) {
    return engine::search_line(pos, limits, hooks, evaluation);
}

// (uci, score_cp, depth, nodes) with the move's text given, and `pv` after them when given; a
// root without moves reports move 0, whose text is "a1a1".
PyObject* result_tuple(const SearchResult& result, PyObject* move, PyObject* pv = nullptr) {
    PyRef score(PyLong_FromLong(result.score));
    PyRef reached(PyLong_FromLong(result.depth));
    PyRef nodes(PyLong_FromUnsignedLongLong(result.nodes));
    if (!score || !reached || !nodes)
        return nullptr;
    if (pv == nullptr)
        return PyTuple_Pack(4, move, score.get(), reached.get(), nodes.get());
    return PyTuple_Pack(5, move, score.get(), reached.get(), nodes.get(), pv);
}

// The same, with the move written in the notation of the game of `pos`.
PyObject* result_tuple(const SearchResult& result, const Position& pos, Variant variant) {
    PyRef move(uci_text(result.move, pos, variant));
    return move ? result_tuple(result, move.get()) : nullptr;
}

PyObject* best_move_body(Variant variant, PyObject* positional, PyObject* keywords) {
    TimedRequest request;
    request.variant = variant;
    std::optional<Position> pos = read_timed_game(BEST_MOVE, positional, keywords, request);
    if (!pos)
        return nullptr;
    const std::optional<SearchResult> result = timed_search(request, *pos, plain_search);
    if (!result)
        return nullptr;
    if (result->move == NO_MOVE)
        return raise_no_legal_move();
    return uci_text(result->move, *pos, variant);
}

PyObject* search_timed_body(PyObject* positional, PyObject* keywords) {
    TimedRequest request;
    std::optional<Position> pos = read_timed_game(SEARCH_TIMED, positional, keywords, request);
    if (!pos)
        return nullptr;
    const std::optional<SearchResult> result = timed_search(request, *pos, plain_search);
    return result ? result_tuple(*result, *pos, request.variant) : nullptr;
}

PyObject* search_line_body(PyObject* positional, PyObject* keywords) {
    TimedRequest request;
    std::optional<Position> pos = read_timed_game(SEARCH_LINE, positional, keywords, request);
    if (!pos)
        return nullptr;
    const std::optional<engine::SearchLine> line = timed_search(request, *pos, line_search);
    if (!line)
        return nullptr;
    // Any position of the game tells how its castling moves are written.
    PyRef pv(uci_list(line->pv, *pos, request.variant));
    PyRef move(uci_text(line->result.move, *pos, request.variant));
    return pv && move ? result_tuple(line->result, move.get(), pv.get()) : nullptr;
}

// play_move's arguments: a timed request, the strength, the seed and the root moves.
struct PlayRequest {
    TimedRequest timed;
    std::optional<i32> elo;
    std::optional<i32> skill;
    std::optional<u64> seed;
    std::optional<std::vector<std::string>> root_moves;
};

bool read_play_request(PyObject* positional, PyObject* keywords, PlayRequest& request) {
    PyObject* slots[std::size(PLAY_PARAMETERS)];
    const auto optional = [&](std::size_t slot, const char* name, auto rule, auto& out) {
        return slots[slot] == nullptr || convert(name, rule, slots[slot], out);
    };
    return bind_arguments(PLAY_MOVE, positional, keywords, slots) &&
           convert_timed_request(slots, request.timed) &&
           optional(5, "elo", optional_rule<i32, signed32_rule>, request.elo) &&
           optional(6, "skill", optional_rule<i32, signed32_rule>, request.skill) &&
           optional(7, "seed", optional_rule<u64, unsigned_rule>, request.seed) &&
           optional(8, "root_moves", optional_rule<std::vector<std::string>, move_list_rule>,
                    request.root_moves) &&
           convert_variant(slots[9], request.timed) &&
           convert_evaluation(slots[10], request.timed);
}

// The strength asked for: the rating when given, else the skill level, else full strength; or
// nullopt with ValueError raised for either out of its range.
std::optional<Strength> requested_strength(const PlayRequest& request) {
    if (request.elo && (*request.elo < MIN_ELO || *request.elo > MAX_ELO)) {
        raise_out_of_range("elo", MIN_ELO, MAX_ELO);
        return std::nullopt;
    }
    if (request.skill && (*request.skill < MIN_SKILL || *request.skill > MAX_SKILL)) {
        raise_out_of_range("skill", MIN_SKILL, MAX_SKILL);
        return std::nullopt;
    }
    if (request.elo)
        return Strength::from_elo(*request.elo);
    if (request.skill)
        return Strength::from_skill(*request.skill);
    return Strength{};
}

PyObject* play_move_body(PyObject* positional, PyObject* keywords) {
    PlayRequest request;
    if (!read_play_request(positional, keywords, request))
        return nullptr;
    const std::optional<Strength> strength = requested_strength(request);
    if (!strength)
        return nullptr;
    const TimedRequest& timed = request.timed;
    std::optional<Position> pos = game_position(timed.fen, timed.moves, timed.variant);
    if (!pos)
        return nullptr;
    engine::RootMoveChoice root;
    if (request.root_moves) {
        root = engine::choose_root_moves(*pos, *request.root_moves, timed.variant);
        if (!root.illegal.empty())
            return raise_illegal_root_move(root.illegal.front());
    }
    InterruptWatch watch;
    const SearchResult result = engine::play(
        *pos, engine::timed_limits(timed.budget_ms, timed.hard_ms, timed.max_depth), *strength,
        request.seed ? *request.seed : fresh_seed(), watch.hooks(),
        {root.moves, engine::DEFAULT_LINES, timed.evaluation});
    if (watch.interrupted() && !watch.deliver())
        return nullptr;
    if (result.move == NO_MOVE)
        return raise_no_legal_move();
    return uci_text(result.move, *pos, timed.variant);
}

PyObject* search_depth_body(Variant variant, PyObject* positional, PyObject* keywords) {
    PyObject* slots[2];
    std::string_view fen;
    i32 depth = 0;
    if (!bind_arguments(SEARCH_DEPTH, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        !convert("depth", signed32_rule, slots[1], depth))
        return nullptr;
    std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;
    // A fixed-depth result is whole or nothing: after Ctrl-C the search starts over or raises.
    SearchResult result{};
    if (!run_to_completion([&](const SearchHooks& hooks) {
            result = engine::search(*pos, engine::depth_limits(depth), hooks);
        }))
        return nullptr;
    return result_tuple(result, *pos, variant);
}

}  // namespace

PyObject* best_move_entry(Variant variant, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return best_move_body(variant, positional, keywords); });
}

PyObject* play_move_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return play_move_body(positional, keywords); });
}

PyObject* search_depth_entry(Variant variant, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return search_depth_body(variant, positional, keywords); });
}

PyObject* search_timed_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return search_timed_body(positional, keywords); });
}

PyObject* search_line_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return search_line_body(positional, keywords); });
}

PyObject* init_entry(PyObject*, PyObject*) {
    return guarded([] {
        engine::warm_up();
        Py_RETURN_TRUE;
    });
}

PyObject* reset_entry(PyObject*, PyObject*) {
    return guarded([] {
        engine::clear_table();
        Py_RETURN_NONE;
    });
}

}  // namespace kestrovane::lib
