// The failures a caller can cause with good arguments, as Python exceptions with fixed texts.
// Each sets the exception and returns nullptr, so a function body can `return` it.
#pragma once

#include <Python.h>

#include <string_view>

namespace kestrovane::lib {

// ValueError "bad fen: <reason>".
PyObject* raise_bad_fen(std::string_view reason);

// ValueError "illegal history move <text>", the text exactly as the caller gave it.
PyObject* raise_illegal_history_move(std::string_view text);

// ValueError "no legal move".
PyObject* raise_no_legal_move();

// ValueError "illegal root move <text>", the text exactly as the caller gave it.
PyObject* raise_illegal_root_move(std::string_view text);

// ValueError "<parameter> must be from <low> to <high>".
PyObject* raise_out_of_range(const char* parameter, long low, long high);

}  // namespace kestrovane::lib
