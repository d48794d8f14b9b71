#include "args.hpp"

#include <algorithm>
#include <limits>

#include "movegen.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

// A sequence's reported length only sizes the result; a larger claim is not trusted up front.
constexpr Py_ssize_t MOVE_LIST_RESERVE_LIMIT = 1024;

bool too_many_positional(const Signature& signature, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    const auto count = static_cast<Py_ssize_t>(signature.positional_count());
    const auto required = static_cast<Py_ssize_t>(signature.required);
    if (required == count) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd positional arguments but %zd %s given",
                     signature.function, count, given, verb);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s() takes from %zd to %zd positional arguments but %zd %s given",
                     signature.function, required, count, given, verb);
    }
    return false;
}

// The slot of the parameter named `keyword`, or -1 when there is none.
Py_ssize_t find_parameter(const Signature& signature, PyObject* keyword) {
    if (!PyUnicode_Check(keyword))
        return -1;
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(keyword, signature.parameters[i]) == 0)
            return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
std::string quoted_list(std::span<const char* const> names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() > 2)
                list += ',';
            list += i + 1 == names.size() ? " and " : " ";
        }
        list.append("'").append(names[i]).append("'");
    }
    return list;
}

bool missing_required(const Signature& signature, std::span<PyObject*> slots) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < signature.required; ++i) {
        if (slots[i] == nullptr)
            missing.push_back(signature.parameters[i]);
    }
    if (missing.empty())
        return false;
    const std::string list = quoted_list(missing);
    PyErr_Format(PyExc_TypeError, "%s() missing %zd required positional %s: %s",
                 signature.function, static_cast<Py_ssize_t>(missing.size()),
                 missing.size() == 1 ? "argument" : "arguments", list.c_str());
    return true;
}

bool cannot_convert(PyObject* value, const char* expected) {
    PyRef type_name(PyType_GetQualName(Py_TYPE(value)));
    if (type_name) {
        PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", type_name.get(),
                     expected);
    }
    return false;
}

// A list of the moves' texts, in order, each made by `text`.
template <class Text>
PyObject* text_list(std::span<const Move> moves, Text text) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(moves.size())));
    if (!list)
        return nullptr;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        PyObject* item = text(moves[i]);
        if (item == nullptr || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0)
            return nullptr;
    }
    return list.release();
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* positional, PyObject* keywords,
                    std::span<PyObject*> slots) {
    std::fill(slots.begin(), slots.end(), nullptr);
    const Py_ssize_t given = PyTuple_Size(positional);
    if (given < 0)
        return false;
    if (given > static_cast<Py_ssize_t>(signature.positional_count()))
        return too_many_positional(signature, given);
    for (Py_ssize_t i = 0; i < given; ++i)
        slots[static_cast<std::size_t>(i)] = PyTuple_GetItem(positional, i);

    if (keywords != nullptr) {
        Py_ssize_t position = 0;
        PyObject* keyword = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(keywords, &position, &keyword, &value)) {
            const Py_ssize_t slot = find_parameter(signature, keyword);
            if (slot < 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                             signature.function, keyword);
                return false;
            }
            PyObject*& filled = slots[static_cast<std::size_t>(slot)];
            if (filled != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'",
                             signature.function, keyword);
                return false;
            }
            filled = value;
        }
    }
    return !missing_required(signature, slots);
}

bool text_rule(PyObject* value, std::string_view& out) {
    if (!PyUnicode_Check(value))
        return cannot_convert(value, "str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr)
        return false;
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

bool unsigned_rule(PyObject* value, u64& out) {
    PyRef index;
    if (!PyLong_Check(value)) {
        index = PyRef(PyNumber_Index(value));
        if (!index)
            return false;
        value = index.get();
    }
    const unsigned long long converted = PyLong_AsUnsignedLongLong(value);
    if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        return false;
    out = converted;
    return true;
}

bool unsigned32_rule(PyObject* value, u32& out) {
    u64 wide = 0;
    if (!unsigned_rule(value, wide))
        return false;
    if (wide > std::numeric_limits<u32>::max()) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    out = static_cast<u32>(wide);
    return true;
}

bool signed32_rule(PyObject* value, i32& out) {
    // C long is 64 bits here, so the 32-bit range is checked by hand.
    const long converted = PyLong_AsLong(value);
    if (converted == -1 && PyErr_Occurred())
        return false;
    if (converted > std::numeric_limits<i32>::max()) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return false;
    }
    if (converted < std::numeric_limits<i32>::min()) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is less than minimum");
        return false;
    }
    out = static_cast<i32>(converted);
    return true;
}

bool move_list_rule(PyObject* value, std::vector<std::string>& out) {
    // A str is a sequence of one-character strs, which is never what a caller means here.
    if (PyUnicode_Check(value)) {
        PyRef type_name(PyType_GetQualName(Py_TYPE(value)));
        if (type_name) {
            PyErr_Format(PyExc_TypeError,
                         "'%U' object cannot be converted to 'Sequence' (a str is not a list "
                         "of moves)",
                         type_name.get());
        }
        return false;
    }
    if (!PySequence_Check(value))
        return cannot_convert(value, "Sequence");

    Py_ssize_t length = PySequence_Size(value);
    if (length < 0) {
        PyErr_Clear();
        length = 0;
    }
    out.clear();
    out.reserve(static_cast<std::size_t>(std::min(length, MOVE_LIST_RESERVE_LIMIT)));

    PyRef iterator(PyObject_GetIter(value));
    if (!iterator)
        return false;
    while (PyRef item{PyIter_Next(iterator.get())}) {
        std::string_view text;
        if (!text_rule(item.get(), text))
            return false;
        out.emplace_back(text);
    }
    return PyErr_Occurred() == nullptr;
}

bool bool_rule(PyObject* value, bool& out) {
    if (!PyBool_Check(value))
        return cannot_convert(value, "bool");
    out = value == Py_True;
    return true;
}

bool variant_rule(PyObject* value, Variant& out) {
    bool chess960 = false;
    if (!bool_rule(value, chess960))
        return false;
    out = chess960 ? Variant::Chess960 : Variant::Standard;
    return true;
}

bool evaluation_rule(PyObject* value, Evaluation& out) {
    std::string_view name;
    if (!text_rule(value, name))
        return false;
    if (name == "network") {
        out = Evaluation::Network;
    } else if (name == "classical") {
        out = Evaluation::Classical;
    } else {
        PyErr_SetString(PyExc_ValueError, "evaluation must be 'network' or 'classical'");
        return false;
    }
    return true;
}

void name_argument_error(const char* parameter) {
    PyRef raised(PyErr_GetRaisedException());
    if (!raised)
        return;
    if (Py_TYPE(raised.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        PyErr_SetRaisedException(raised.release());
        return;
    }
    PyRef text(PyObject_Str(raised.get()));
    if (!text)
        return;
    PyRef message(PyUnicode_FromFormat("argument '%s': %U", parameter, text.get()));
    if (!message)
        return;
    PyRef renamed(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
    if (!renamed)
        return;
    // Steals the new reference that PyException_GetCause returns (nullptr when there is none).
    PyException_SetCause(renamed.get(), PyException_GetCause(raised.get()));
    PyErr_SetRaisedException(renamed.release());
}

PyObject* uci_text(Move move) {
    char text[5];
    return PyUnicode_FromStringAndSize(text, write_uci(move, text));
}

PyObject* uci_text(Move move, const Position& game, Variant variant) {
    char text[5];
    return PyUnicode_FromStringAndSize(text, write_uci(game, move, variant, text));
}

PyObject* uci_list(std::span<const Move> moves) {
    return text_list(moves, [](Move m) { return uci_text(m); });
}

PyObject* uci_list(std::span<const Move> moves, const Position& game, Variant variant) {
    return text_list(moves, [&](Move m) { return uci_text(m, game, variant); });
}

}  // namespace kestrovane::lib
