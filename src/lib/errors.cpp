#include "errors.hpp"

#include <string>

#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

PyObject* raise_error(PyObject* type, std::string_view prefix, std::string_view detail) {
    std::string text;
    text.reserve(prefix.size() + detail.size());
    text.append(prefix).append(detail);
    PyRef message(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message)
        PyErr_SetObject(type, message.get());
    return nullptr;
}

PyObject* raise_value_error(std::string_view prefix, std::string_view detail) {
    return raise_error(PyExc_ValueError, prefix, detail);
}

}  // namespace

PyObject* raise_bad_fen(std::string_view reason) { return raise_value_error("bad fen: ", reason); }

PyObject* raise_illegal_history_move(std::string_view text) {
    return raise_value_error("illegal history move ", text);
}

PyObject* raise_no_legal_move() { return raise_value_error("no legal move", {}); }

PyObject* raise_score_out_of_range(i32 score) {
    return raise_value_error("score out of range: ", std::to_string(score));
}

PyObject* raise_tablebase_directory(std::string_view problem) {
    return raise_value_error(problem, {});
}

PyObject* raise_not_in_tables(std::string_view why) {
    return raise_error(PyExc_LookupError, "not in the tables: ", why);
}

PyObject* raise_bad_table(std::string_view problem) {
    return raise_error(PyExc_OSError, "bad table ", problem);
}

PyObject* raise_bad_network(std::string_view path, std::string_view reason) {
    return raise_error(PyExc_OSError, "bad network file ",
                       std::string(path).append(": ").append(reason));
}

PyObject* raise_illegal_root_move(std::string_view text) {
    return raise_value_error("illegal root move ", text);
}

PyObject* raise_out_of_range(const char* parameter, long low, long high) {
    PyErr_Format(PyExc_ValueError, "%s must be from %ld to %ld", parameter, low, high);
    return nullptr;
}

}  // namespace kestrovane::lib
