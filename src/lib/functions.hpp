// The C entries of the module's functions, registered by the module initialisation, and the
// FEN reading they share.
#pragma once

#include <Python.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "position.hpp"

namespace kestrovane::lib {

// The module object, created on the first import and returned again after that; called by the
// module's init function once the processor check has passed.
PyObject* create_module();

// The position of a FEN text read by `variant`'s rules, or nullopt with ValueError
// "bad fen: <reason>" raised.
std::optional<Position> read_position(std::string_view fen, Variant variant = Variant::Standard);

// The position after a game's moves (texts in `variant`'s notation), or nullopt with ValueError
// "bad fen: <reason>" or "illegal history move <text>" raised.
std::optional<Position> game_position(std::string_view fen, std::span<const std::string> moves,
                                      Variant variant = Variant::Standard);

// METH_NOARGS entries.
PyObject* version_entry(PyObject* module, PyObject* unused);
PyObject* init_entry(PyObject* module, PyObject* unused);
PyObject* reset_entry(PyObject* module, PyObject* unused);
PyObject* use_embedded_network_entry(PyObject* module, PyObject* unused);
PyObject* network_name_entry(PyObject* module, PyObject* unused);

// METH_VARARGS | METH_KEYWORDS entries of the functions whose Chess960 forms the namespace
// kestrovane_engine.chess960 holds, with the rules that read the FEN and the moves, and write the
// moves, passed in: the module fixes them for each registration.
PyObject* best_move_entry(Variant variant, PyObject* positional, PyObject* keywords);
PyObject* search_depth_entry(Variant variant, PyObject* positional, PyObject* keywords);
PyObject* evaluate_fen_entry(Variant variant, PyObject* positional, PyObject* keywords);
PyObject* perft_entry(Variant variant, PyObject* positional, PyObject* keywords);
PyObject* legal_moves_entry(Variant variant, PyObject* positional, PyObject* keywords);

// METH_VARARGS | METH_KEYWORDS entries; those where Chess960 can matter take it as the
// keyword-only `chess960`.
PyObject* search_timed_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* search_line_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* play_move_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* fen_after_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* wdl_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* moves_to_mate_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* tablebases_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* probe_wdl_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* probe_dtz_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* tablebase_moves_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* load_network_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* network_score_entry(PyObject* module, PyObject* positional, PyObject* keywords);
PyObject* play_training_games_entry(PyObject* module, PyObject* positional, PyObject* keywords);

#ifdef KESTROVANE_TEST_HOOKS
// Adds the hidden test-only functions (hooks.cpp); false with an exception set on failure.
bool add_test_hooks(PyObject* module);
#endif

}  // namespace kestrovane::lib
