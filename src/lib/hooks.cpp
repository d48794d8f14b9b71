// The test-only failure hook, compiled only with KESTROVANE_TEST_HOOKS: a hidden module function
// that makes the rules code fail while the engine lock is held, so that the tests can watch the
// lock poison. Release builds have no such function.
#ifdef KESTROVANE_TEST_HOOKS

#include <variant>

#include "boundary.hpp"
#include "functions.hpp"
#include "makemove.hpp"
#include "pyref.hpp"
#include "search.hpp"

namespace kestrovane::lib {

namespace {

PyObject* fail_under_engine_lock_entry(PyObject*, PyObject*) {
    return guarded([]() -> PyObject* {
        const auto engine = lock_engine();
        std::variant<Position, FenError> parsed = Position::from_fen("4k3/8/8/8/8/8/8/4K3 w - -");
        // A position without history has no move to take back: the rules code's own failure.
        unmake_move(std::get<Position>(parsed));
        Py_RETURN_NONE;
    });
}

PyMethodDef HOOK = {"_fail_under_engine_lock", fail_under_engine_lock_entry, METH_NOARGS,
                    nullptr};

}  // namespace

bool add_test_hooks(PyObject* module) {
    PyRef module_name(PyModule_GetNameObject(module));
    if (!module_name)
        return false;
    PyRef function(PyCMethod_New(&HOOK, module, module_name.get(), nullptr));
    return function && PyObject_SetAttrString(module, HOOK.ml_name, function.get()) == 0;
}

}  // namespace kestrovane::lib

#endif
