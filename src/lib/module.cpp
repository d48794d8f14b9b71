// The module object: its one-time initialisation, the registration of its functions with their
// doc strings, and `version`.
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "functions.hpp"
#include "pyref.hpp"
#include "score.hpp"

namespace kestrovane::lib {

namespace {

// Built-in functions call through a PyCFunction pointer whatever their convention; the cast
// goes through void(*)() so that the compiler accepts the change of function type.
template <class Function>
PyCFunction as_cfunction(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

static_assert(engine::DEFAULT_MAX_DEPTH == 64, "the doc strings and the stubs name the default");

// An entry that takes the rules of the game first (functions.hpp).
using VariantEntry = PyObject* (*)(Variant, PyObject*, PyObject*);

// The C entry of a function whose positions are read by `variant`'s rules: a function and its
// Chess960 form in the namespace share one binder and one body.
template <VariantEntry entry, Variant variant>
PyObject* in_variant(PyObject*, PyObject* positional, PyObject* keywords) {
    return entry(variant, positional, keywords);
}

// The registered entries of a function in standard chess and in Chess960.
template <VariantEntry entry>
PyCFunction standard_form() {
    return as_cfunction(in_variant<entry, Variant::Standard>);
}

template <VariantEntry entry>
PyCFunction chess960_form() {
    return as_cfunction(in_variant<entry, Variant::Chess960>);
}

// The doc strings hold the signature first ("name(...)\n--\n\n"): the interpreter serves it as
// __text_signature__, and what follows as __doc__ (None when nothing does).
PyMethodDef FUNCTIONS[] = {
    {"version", version_entry, METH_NOARGS, "version()\n--\n\n"},
    {"init", init_entry, METH_NOARGS,
     "init()\n--\n\nWarm the attack tables and TT. Call once at import."},
    {"best_move", standard_form<best_move_entry>(), METH_VARARGS | METH_KEYWORDS,
     "best_move(fen, budget_ms, hard_ms, moves=..., max_depth=64)\n--\n\n"
     "Pick a move. `budget_ms` is the soft target, `hard_ms` the absolute cap.\n"
     "`moves` are UCI moves already played from `fen` to reach the position to search."},
    {"search_depth", standard_form<search_depth_entry>(), METH_VARARGS | METH_KEYWORDS,
     "search_depth(fen, depth)\n--\n\n"
     "Search to a fixed depth (for tests / analysis). Returns (uci, score_cp, depth, nodes)."},
    {"search_timed", as_cfunction(search_timed_entry), METH_VARARGS | METH_KEYWORDS,
     "search_timed(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, chess960=False, "
     "evaluation='network')\n--\n\n"
     "Search like best_move, for analysis, by the network ('network', the default) or the\n"
     "classical evaluation ('classical'). Returns (uci, score_cp, depth, nodes)."},
    {"search_line", as_cfunction(search_line_entry), METH_VARARGS | METH_KEYWORDS,
     "search_line(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, chess960=False, "
     "evaluation='network')\n--\n\n"
     "Search like search_timed. Returns (uci, score_cp, depth, nodes, pv), pv the principal\n"
     "variation as UCI moves, starting with uci."},
    {"play_move", as_cfunction(play_move_entry), METH_VARARGS | METH_KEYWORDS,
     "play_move(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, elo=None, skill=None, "
     "seed=None, root_moves=None, chess960=False, evaluation='network')\n--\n\n"
     "Pick a move as best_move does, at a playing strength: `elo` (which governs when both are\n"
     "given) or `skill` 0 to 20 (20 = full strength, the default). A weakened search ends on its\n"
     "own node budget. `seed` makes the choice repeatable (None: a new one each call);\n"
     "`root_moves` limits the moves it may play. At full strength it searches by `evaluation`;\n"
     "a weakened level by the classical evaluation, with which it was calibrated."},
    {"evaluate_fen", standard_form<evaluate_fen_entry>(), METH_VARARGS | METH_KEYWORDS,
     "evaluate_fen(fen)\n--\n\n"},
    {"perft", standard_form<perft_entry>(), METH_VARARGS | METH_KEYWORDS, "perft(fen, depth)\n--\n\n"},
    {"legal_moves", standard_form<legal_moves_entry>(), METH_VARARGS | METH_KEYWORDS,
     "legal_moves(fen)\n--\n\n"},
    {"reset", reset_entry, METH_NOARGS,
     "reset()\n--\n\nClear the transposition table (call between games)."},
    {"moves_to_mate", as_cfunction(moves_to_mate_entry), METH_VARARGS | METH_KEYWORDS,
     "moves_to_mate(score)\n--\n\n"
     "The moves to the mate a search score announces, as UCI's \"score mate N\" counts them:\n"
     "positive when the side to move mates, negative when it is mated; None for no mate."},
    {"tablebases", as_cfunction(tablebases_entry), METH_VARARGS | METH_KEYWORDS,
     "tablebases(path)\n--\n\n"
     "Open the Syzygy tables in `path` (directories separated by ':'; '' closes them).\n"
     "Returns (wdl_tables, dtz_tables, largest), largest the most pieces of a table."},
    {"probe_wdl", as_cfunction(probe_wdl_entry), METH_VARARGS | METH_KEYWORDS,
     "probe_wdl(fen, *, chess960=False)\n--\n\n"
     "The tables' result for the side to move: 2 win, 1 cursed win, 0 draw, -1 blessed loss,\n"
     "-2 loss."},
    {"probe_dtz", as_cfunction(probe_dtz_entry), METH_VARARGS | METH_KEYWORDS,
     "probe_dtz(fen, *, chess960=False)\n--\n\n"
     "The tables' distance to zeroing (capture or pawn move) in plies, signed as the result."},
    {"tablebase_moves", as_cfunction(tablebase_moves_entry), METH_VARARGS | METH_KEYWORDS,
     "tablebase_moves(fen, moves=..., *, chess960=False)\n--\n\n"
     "The legal moves after `moves` as the searches rank them by the tables, with the game's\n"
     "fifty-move counter and repetitions: [(uci, result, rank), ...], the best first, result the\n"
     "mover's after the move as probe_wdl gives it, a higher rank a better move."},
    {"fen_after", as_cfunction(fen_after_entry), METH_VARARGS | METH_KEYWORDS,
     "fen_after(fen, moves=..., *, chess960=False, shredder=False)\n--\n\n"
     "The FEN after `moves`, castling written as X-FEN writes it (KQkq for the outermost rooks)\n"
     "or, with `shredder`, by the rooks' files (HAha)."},
    {"network_score", as_cfunction(network_score_entry), METH_VARARGS | METH_KEYWORDS,
     "network_score(fen, *, chess960=False)\n--\n\n"
     "The network's static score of the position: the side to move's, in centipawns."},
    {"load_network", as_cfunction(load_network_entry), METH_VARARGS | METH_KEYWORDS,
     "load_network(path)\n--\n\n"
     "Put the network file at `path` in use for the searches from the next one on, in the\n"
     "whole process. Returns its name; a file that cannot be loaded raises OSError and leaves\n"
     "the network in use as it was."},
    {"use_embedded_network", use_embedded_network_entry, METH_NOARGS,
     "use_embedded_network()\n--\n\n"
     "Put the network embedded in the module back in use. Returns its name."},
    {"network_name", network_name_entry, METH_NOARGS,
     "network_name()\n--\n\nThe name of the network in use."},
    {"wdl", as_cfunction(wdl_entry), METH_VARARGS | METH_KEYWORDS,
     "wdl(fen, score, *, chess960=False, evaluation='network')\n--\n\n"
     "The chances of winning, drawing and losing that a search's score gives the side to move\n"
     "in this position, as (win, draw, loss) in per mille, summing to 1000, by the model of the\n"
     "evaluation ('network' or 'classical') whose search gave the score."},
    {"play_training_games", as_cfunction(play_training_games_entry), METH_VARARGS | METH_KEYWORDS,
     "play_training_games(seed, first_game, games, *, nodes=5000, max_nodes=None, "
     "random_plies=8, evaluation='network')\n--\n\n"
     "Play self-play games first_game .. first_game + games - 1 of the run `seed` for training\n"
     "data: each move searched until `nodes` nodes are spent after a finished depth, and\n"
     "stopped at `max_nodes` (None: 8 times `nodes`), after `random_plies` or one more random\n"
     "plies. Returns (records, stats): the kept positions as 32-byte training records, and the\n"
     "counts of games, positions, plies, results and endings. Every search evaluates with\n"
     "`evaluation`: the network in use ('network') or the classical evaluation ('classical').\n"
     "The same arguments (and network) give the same bytes; open tablebases adjudicate the\n"
     "positions they hold."},
};

// The Chess960 forms of the functions above whose parameters leave no room for a `chess960`
// keyword: the same parameters, results and errors, with Shredder-FEN or X-FEN read and castling
// as the king taking its own rook.
PyMethodDef CHESS960_FUNCTIONS[] = {
    {"legal_moves", chess960_form<legal_moves_entry>(), METH_VARARGS | METH_KEYWORDS,
     "legal_moves(fen)\n--\n\nlegal_moves for Chess960."},
    {"perft", chess960_form<perft_entry>(), METH_VARARGS | METH_KEYWORDS,
     "perft(fen, depth)\n--\n\nperft for Chess960."},
    {"best_move", chess960_form<best_move_entry>(), METH_VARARGS | METH_KEYWORDS,
     "best_move(fen, budget_ms, hard_ms, moves=..., max_depth=64)\n--\n\n"
     "best_move for Chess960."},
    {"search_depth", chess960_form<search_depth_entry>(), METH_VARARGS | METH_KEYWORDS,
     "search_depth(fen, depth)\n--\n\nsearch_depth for Chess960."},
    {"evaluate_fen", chess960_form<evaluate_fen_entry>(), METH_VARARGS | METH_KEYWORDS,
     "evaluate_fen(fen)\n--\n\nevaluate_fen for Chess960."},
};

PyModuleDef DEFINITION = {
    PyModuleDef_HEAD_INIT,
    "kestrovane_engine",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The namespace's name, as its functions and sys.modules know it.
constexpr const char* CHESS960_NAME = "kestrovane_engine.chess960";

PyModuleDef CHESS960_DEFINITION = {
    PyModuleDef_HEAD_INIT,
    CHESS960_NAME,
    "The module's functions of a position for Chess960: Shredder-FEN or X-FEN in, castling as\n"
    "the king taking its own rook in and out.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The interpreter that first initialised the module: its state is process-wide, so no second
// interpreter may share it.
std::atomic<std::int64_t> owner_interpreter{-1};

// Written once, under the interpreter lock; kept for the life of the process.
PyObject* module_object = nullptr;

// Sets a module attribute and lists its name in __all__, creating __all__ when absent.
bool add_attribute(PyObject* module, PyObject* name, PyObject* value) {
    PyRef all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            return false;
        PyErr_Clear();
        all = PyRef(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0)
            return false;
    }
    return PyList_Append(all.get(), name) == 0 && PyObject_SetAttr(module, name, value) == 0;
}

bool add_function(PyObject* module, PyObject* module_name, PyMethodDef& definition) {
    PyRef function(PyCMethod_New(&definition, module, module_name, nullptr));
    if (!function)
        return false;
    PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name)
        return false;
    if (!PyUnicode_Check(name.get())) {
        PyErr_SetString(PyExc_TypeError, "a function's __name__ must be a str");
        return false;
    }
    return add_attribute(module, name.get(), function.get());
}

// The 16 bytes that start every training data file, before the records play_training_games
// gives.
PyRef training_header() {
    const auto header = datagen::file_header();
    return PyRef(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(header.data()),
                                           static_cast<Py_ssize_t>(header.size())));
}

// The engine's facts that Python front ends need, read from here so that none keeps a copy.
bool add_constants(PyObject* module) {
    struct Constant {
        const char* name;
        PyRef value;
    };
    const Constant constants[] = {
        {"MATE_SCORE", PyRef(PyLong_FromLong(MATE_SCORE))},
        {"MATE_THRESHOLD", PyRef(PyLong_FromLong(MATE_THRESHOLD))},
        {"TB_WIN_SCORE", PyRef(PyLong_FromLong(TB_WIN_SCORE))},
        {"TB_WIN_THRESHOLD", PyRef(PyLong_FromLong(TB_WIN_THRESHOLD))},
        {"MAX_DEPTH", PyRef(PyLong_FromLong(engine::MAX_DEPTH))},
        {"DEFAULT_MAX_DEPTH", PyRef(PyLong_FromLong(engine::DEFAULT_MAX_DEPTH))},
        {"NO_LIMIT", PyRef(PyLong_FromUnsignedLongLong(engine::NO_LIMIT))},
        {"NO_MOVE", PyRef(uci_text(NO_MOVE))},
        {"MIN_ELO", PyRef(PyLong_FromLong(MIN_ELO))},
        {"MAX_ELO", PyRef(PyLong_FromLong(MAX_ELO))},
        {"TRAINING_HEADER", training_header()},
    };
    for (const Constant& constant : constants) {
        PyRef name(PyUnicode_FromString(constant.name));
        if (!name || !constant.value || !add_attribute(module, name.get(), constant.value.get()))
            return false;
    }
    return true;
}

// Adds the functions of `definitions` to the module and its __all__, in their order.
bool add_functions(PyObject* module, std::span<PyMethodDef> definitions) {
    PyRef module_name(PyModule_GetNameObject(module));
    if (!module_name)
        return false;
    for (PyMethodDef& definition : definitions) {
        if (!add_function(module, module_name.get(), definition))
            return false;
    }
    return true;
}

// The Chess960 namespace as the attribute `chess960`, left out of `from ... import *` (a common
// name for a flag), and in sys.modules, so that `import kestrovane_engine.chess960` finds it.
bool add_chess960_namespace(PyObject* module) {
    PyRef chess960(PyModule_Create2(&CHESS960_DEFINITION, 3));
    if (!chess960 || !add_functions(chess960.get(), CHESS960_FUNCTIONS))
        return false;
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    return PyDict_SetItemString(modules, CHESS960_NAME, chess960.get()) == 0 &&
           PyModule_AddObjectRef(module, "chess960", chess960.get()) == 0;
}

bool fill_module(PyObject* module) {
    PyRef version_name(PyUnicode_FromString("__version__"));
    PyRef version(PyUnicode_FromString(engine::VERSION));
    if (!version_name || !version || !add_attribute(module, version_name.get(), version.get()))
        return false;
    if (!add_functions(module, FUNCTIONS) || !add_constants(module) ||
        !add_chess960_namespace(module))
        return false;
    // Reachable for `except kestrovane_engine.EnginePanic`, but not part of `from ... import *`.
    PyObject* panic = engine_panic_type();
    if (panic == nullptr || PyModule_AddObjectRef(module, "EnginePanic", panic) < 0)
        return false;
#ifdef KESTROVANE_TEST_HOOKS
    if (!add_test_hooks(module))
        return false;
#endif
    return true;
}

}  // namespace

PyObject* version_entry(PyObject*, PyObject*) {
    return PyUnicode_FromFormat("%s %s", engine::NAME, engine::VERSION);
}

PyObject* create_module() {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter == -1)
        return nullptr;
    std::int64_t owner = -1;
    if (!owner_interpreter.compare_exchange_strong(owner, interpreter) && owner != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "kestrovane_engine does not support sub-interpreters: it is already "
                        "loaded by another interpreter of this process");
        return nullptr;
    }
    if (module_object != nullptr)
        return Py_NewRef(module_object);

    PyRef module(PyModule_Create2(&DEFINITION, 3));
    if (!module || !fill_module(module.get()))
        return nullptr;
    module_object = Py_NewRef(module.get());
    return module.release();
}

}  // namespace kestrovane::lib
