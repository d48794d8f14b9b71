// The failures a caller can cause with good arguments, as Python exceptions with fixed texts.
// Each sets the exception and returns nullptr, so a function body can `return` it.
#pragma once

#include <Python.h>

#include <string_view>

#include "types.hpp"

namespace kestrovane::lib {

// ValueError "bad fen: <reason>".
PyObject* raise_bad_fen(std::string_view reason);

// ValueError "illegal history move <text>", the text exactly as the caller gave it.
PyObject* raise_illegal_history_move(std::string_view text);

// ValueError "no legal move".
PyObject* raise_no_legal_move();

// ValueError "score out of range: <score>", for a score beyond the mate score.
PyObject* raise_score_out_of_range(i32 score);

}  // namespace kestrovane::lib
