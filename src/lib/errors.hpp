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
// ValueError "<problem>": a tablebase directory that cannot be read.
PyObject* raise_tablebase_directory(std::string_view problem);

// LookupError "not in the tables: <why>" for a position the tables cannot answer, OSError
// "bad table <file>: <what is wrong>" for a table file that cannot be read.
PyObject* raise_not_in_tables(std::string_view why);
PyObject* raise_bad_table(std::string_view problem);

// OSError "bad network file <path>: <reason>" for a network file that cannot be loaded, the
// reason as nnue/file.hpp gives it.
PyObject* raise_bad_network(std::string_view path, std::string_view reason);

// ValueError "illegal root move <text>", the text exactly as the caller gave it.
PyObject* raise_illegal_root_move(std::string_view text);

// ValueError "<parameter> must be from <low> to <high>".
PyObject* raise_out_of_range(const char* parameter, long low, long high);

}  // namespace kestrovane::lib
