// The C entries of the module's functions, registered by the module initialisation, and the
// FEN reading they share.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "position.hpp"

namespace kestrovane::lib {

// The module object, created on the first import and returned again after that; called by the
// module's init function once the processor check has passed.
PyObject* create_module();

// The position of a FEN text, or nullopt with ValueError "bad fen: <reason>" raised.
std::optional<Position> read_position(std::string_view fen);

// METH_NOARGS entries.
PyObject* version_entry(PyObject* module, PyObject* unused);
PyObject* init_entry(PyObject* module, PyObject* unused);
PyObject* reset_entry(PyObject* module, PyObject* unused);

// METH_VARARGS | METH_KEYWORDS entries.
PyObject* best_move_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* search_depth_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* search_timed_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* search_line_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* play_move_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* evaluate_fen_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* perft_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* legal_moves_entry(PyObject* module, PyObject* positional, PyObject* keywords);

#ifdef KESTROVANE_TEST_HOOKS
// Adds the hidden test-only functions (hooks.cpp); false with an exception set on failure.
bool add_test_hooks(PyObject* module);
#endif

}  // namespace kestrovane::lib
