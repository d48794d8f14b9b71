// The module object: its one-time initialisation, the registration of its functions with their
// doc strings, and `version`.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "boundary.hpp"
#include "engine.hpp"
#include "functions.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

// Built-in functions call through a PyCFunction pointer whatever their convention; the cast
// goes through void(*)() so that the compiler accepts the change of function type.
template <class Function>
PyCFunction as_cfunction(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The doc strings hold the signature first ("name(...)\n--\n\n"): the interpreter serves it as
// __text_signature__, and what follows as __doc__ (None when nothing does).
PyMethodDef FUNCTIONS[] = {
    {"version", version_entry, METH_NOARGS, "version()\n--\n\n"},
    {"init", init_entry, METH_NOARGS,
     "init()\n--\n\nWarm the attack tables and TT. Call once at import."},
    {"best_move", as_cfunction(best_move_entry), METH_VARARGS | METH_KEYWORDS,
     "best_move(fen, budget_ms, hard_ms, moves=..., max_depth=64)\n--\n\n"
     "Pick a move. `budget_ms` is the soft target, `hard_ms` the absolute cap.\n"
     "`moves` are UCI moves already played from `fen` to reach the position to search."},
    {"search_depth", as_cfunction(search_depth_entry), METH_VARARGS | METH_KEYWORDS,
     "search_depth(fen, depth)\n--\n\n"
     "Search to a fixed depth (for tests / analysis). Returns (uci, score_cp, depth, nodes)."},
    {"search_timed", as_cfunction(search_timed_entry), METH_VARARGS | METH_KEYWORDS,
     "search_timed(fen, budget_ms, hard_ms, moves=..., max_depth=64)\n--\n\n"
     "Search like best_move, for analysis. Returns (uci, score_cp, depth, nodes)."},
    {"search_line", as_cfunction(search_line_entry), METH_VARARGS | METH_KEYWORDS,
     "search_line(fen, budget_ms, hard_ms, moves=..., max_depth=64)\n--\n\n"
     "Search like search_timed. Returns (uci, score_cp, depth, nodes, pv), pv the principal\n"
     "variation as UCI moves, starting with uci."},
    {"play_move", as_cfunction(play_move_entry), METH_VARARGS | METH_KEYWORDS,
     "play_move(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, elo=None, skill=None, "
     "seed=None, root_moves=None)\n--\n\n"
     "Pick a move as best_move does, at a playing strength: `elo` (which governs when both are\n"
     "given) or `skill` 0 to 20 (20 = full strength, the default). A weakened search ends on its\n"
     "own node budget. `seed` makes the choice repeatable (None: a new one each call);\n"
     "`root_moves` limits the moves it may play."},
    {"evaluate_fen", as_cfunction(evaluate_fen_entry), METH_VARARGS | METH_KEYWORDS,
     "evaluate_fen(fen)\n--\n\n"},
    {"perft", as_cfunction(perft_entry), METH_VARARGS | METH_KEYWORDS, "perft(fen, depth)\n--\n\n"},
    {"legal_moves", as_cfunction(legal_moves_entry), METH_VARARGS | METH_KEYWORDS,
     "legal_moves(fen)\n--\n\n"},
    {"reset", reset_entry, METH_NOARGS,
     "reset()\n--\n\nClear the transposition table (call between games)."},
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

bool fill_module(PyObject* module) {
    PyRef version_name(PyUnicode_FromString("__version__"));
    PyRef version(PyUnicode_FromString(engine::VERSION));
    if (!version_name || !version || !add_attribute(module, version_name.get(), version.get()))
        return false;
    PyRef module_name(PyModule_GetNameObject(module));
    if (!module_name)
        return false;
    for (PyMethodDef& definition : FUNCTIONS) {
        if (!add_function(module, module_name.get(), definition))
            return false;
    }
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
