// The requests that use the process-wide engine state: searches, warm-up and clearing.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "args.hpp"
#include "boundary.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "pyref.hpp"
#include "search.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* BEST_MOVE_PARAMETERS[] = {"fen", "budget_ms", "hard_ms", "moves",
                                                "max_depth"};
constexpr const char* SEARCH_DEPTH_PARAMETERS[] = {"fen", "depth"};
constexpr Signature BEST_MOVE{"best_move", BEST_MOVE_PARAMETERS, 3};
constexpr Signature SEARCH_DEPTH{"search_depth", SEARCH_DEPTH_PARAMETERS, 2};

constexpr i32 DEFAULT_MAX_DEPTH = 64;
constexpr i32 MIN_SEARCH_DEPTH = 1;
constexpr i32 MAX_SEARCH_DEPTH = 120;
constexpr u64 NO_LIMIT = std::numeric_limits<u64>::max();

i32 clamp_depth(i32 depth) { return std::clamp(depth, MIN_SEARCH_DEPTH, MAX_SEARCH_DEPTH); }

// Plays the game's moves from the set-up position, keeping them on the undo stack so that the
// search sees repetitions and the fifty-move count of the whole game.
bool replay_history(Position& pos, const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
        const Move move = move_from_uci(pos, text);
        if (move == NO_MOVE) {
            raise_illegal_history_move(text);
            return false;
        }
        make_move(pos, move);
    }
    return true;
}

PyObject* uci_text(Move move) {
    char text[5];
    return PyUnicode_FromStringAndSize(text, write_uci(move, text));
}

// Runs one search under the engine lock; the lock is released before any Python object is made.
SearchResult search(Position& pos, const SearchLimits& limits) {
    auto engine = lock_engine();
    return iterative_deepening(*engine, pos, limits);
}

PyObject* best_move_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[5];
    std::string_view fen;
    u64 budget_ms = 0;
    u64 hard_ms = 0;
    std::vector<std::string> moves;
    i32 max_depth = DEFAULT_MAX_DEPTH;
    if (!bind_arguments(BEST_MOVE, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        !convert("budget_ms", unsigned_rule, slots[1], budget_ms) ||
        !convert("hard_ms", unsigned_rule, slots[2], hard_ms) ||
        (slots[3] != nullptr && !convert("moves", move_list_rule, slots[3], moves)) ||
        (slots[4] != nullptr && !convert("max_depth", signed32_rule, slots[4], max_depth)))
        return nullptr;
    max_depth = clamp_depth(max_depth);
    std::optional<Position> pos = read_position(fen);
    if (!pos || !replay_history(*pos, moves))
        return nullptr;
    // A cap below the budget would cut the one iteration the budget promises.
    const SearchResult result =
        search(*pos, {budget_ms, std::max(budget_ms, hard_ms), NO_LIMIT, max_depth});
    if (result.move == NO_MOVE)
        return raise_no_legal_move();
    return uci_text(result.move);
}

PyObject* search_depth_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[2];
    std::string_view fen;
    i32 depth = 0;
    if (!bind_arguments(SEARCH_DEPTH, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        !convert("depth", signed32_rule, slots[1], depth))
        return nullptr;
    depth = clamp_depth(depth);
    std::optional<Position> pos = read_position(fen);
    if (!pos)
        return nullptr;
    const SearchResult result = search(*pos, {NO_LIMIT, NO_LIMIT, NO_LIMIT, depth});
    // A root without moves reports move 0, whose text is "a1a1".
    PyRef move(uci_text(result.move));
    PyRef score(PyLong_FromLong(result.score));
    PyRef reached(PyLong_FromLong(result.depth));
    PyRef nodes(PyLong_FromUnsignedLongLong(result.nodes));
    if (!move || !score || !reached || !nodes)
        return nullptr;
    return PyTuple_Pack(4, move.get(), score.get(), reached.get(), nodes.get());
}

}  // namespace

PyObject* best_move_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return best_move_body(positional, keywords); });
}

PyObject* search_depth_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return search_depth_body(positional, keywords); });
}

PyObject* init_entry(PyObject*, PyObject*) {
    return guarded([] {
        // Creating the state (attack tables, the whole table) is the warm-up; the lock is
        // released at once.
        lock_engine();
        Py_RETURN_TRUE;
    });
}

PyObject* reset_entry(PyObject*, PyObject*) {
    return guarded([] {
        lock_engine()->tt.clear();
        Py_RETURN_NONE;
    });
}

}  // namespace kestrovane::lib
