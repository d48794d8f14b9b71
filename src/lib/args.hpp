// Binding of positional and keyword arguments to parameters, and the conversion of each bound
// value into its engine type. Every function that fails leaves a Python exception set.
#pragma once

#include <Python.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation.hpp"
#include "position.hpp"

namespace kestrovane::lib {

// A function's parameters: the first `positional` passable by position or keyword, the rest by
// keyword only (all of them when `positional` is left out); the first `required` of them have no
// default.
struct Signature {
    const char* function;
    std::span<const char* const> parameters;
    std::size_t required;
    std::size_t positional = std::numeric_limits<std::size_t>::max();

    std::size_t positional_count() const { return std::min(positional, parameters.size()); }
};

// Fills one slot per parameter with a borrowed reference (nullptr where an optional parameter
// was left out), or raises the binder's TypeError and returns false. `keywords` may be nullptr.
bool bind_arguments(const Signature& signature, PyObject* positional, PyObject* keywords,
                    std::span<PyObject*> slots);

// The conversion rules. Each converts one value or raises and returns false.

// A str (or subclass) as its UTF-8 text; the view lives as long as the str.
bool text_rule(PyObject* value, std::string_view& out);
// An int, or anything with __index__, in 0..2^64-1.
bool unsigned_rule(PyObject* value, u64& out);
// The unsigned rule, then a range check to 0..2^32-1.
bool unsigned32_rule(PyObject* value, u32& out);
// An int, or anything with __index__, in -2^31..2^31-1.
bool signed32_rule(PyObject* value, i32& out);
// A sequence (but not a str) of str, read by iteration, as texts.
bool move_list_rule(PyObject* value, std::vector<std::string>& out);
// True or False, and nothing else: a flag's value is never guessed from another type.
bool bool_rule(PyObject* value, bool& out);
// The `chess960` flag by the bool rule, as the rules it names: Chess960 for True.
bool variant_rule(PyObject* value, Variant& out);
// The `evaluation` argument: the str "network" or "classical"; ValueError
// "evaluation must be 'network' or 'classical'" for any other str.
bool evaluation_rule(PyObject* value, Evaluation& out);

// None as nullopt, anything else by `rule`.
template <class T, bool (*rule)(PyObject*, T&)>
bool optional_rule(PyObject* value, std::optional<T>& out) {
    if (value == Py_None) {
        out.reset();
        return true;
    }
    return rule(value, out.emplace());
}

// After a failed conversion of the argument `parameter`: a plain TypeError is replaced by one
// that names the argument; anything else is left as it is.
void name_argument_error(const char* parameter);

// The result conversions: each returns a new reference, or nullptr with an exception raised.

// A move as its UCI text; NO_MOVE is "a1a1". With a position of the move's game, in the notation
// of `variant` (castling as the king taking its rook in Chess960).
PyObject* uci_text(Move move);
PyObject* uci_text(Move move, const Position& game, Variant variant);
// Moves as a list of their UCI texts, in order.
PyObject* uci_list(std::span<const Move> moves);
PyObject* uci_list(std::span<const Move> moves, const Position& game, Variant variant);

// Converts the argument `parameter` by `rule`, naming it in a TypeError.
template <class T>
bool convert(const char* parameter, bool (*rule)(PyObject*, T&), PyObject* value, T& out) {
    if (rule(value, out))
        return true;
    name_argument_error(parameter);
    return false;
}

}  // namespace kestrovane::lib
