#include "boundary.hpp"

#include <cstdio>

#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

constexpr std::string_view GENERIC_FAILURE = "internal failure in the engine";

// Written once, under the interpreter lock, and kept for the life of the process.
PyObject* engine_panic = nullptr;

[[noreturn]] void die_at_boundary() {
    Py_FatalError("an uncaught failure reached the kestrovane_engine module boundary");
}

}  // namespace

PyObject* engine_panic_type() {
    if (engine_panic == nullptr) {
        engine_panic = PyErr_NewExceptionWithDoc(
            "kestrovane_engine.EnginePanic",
            "Raised when engine code fails internally (a broken invariant, not a bad argument).\n"
            "Derives from BaseException so that `except Exception` does not swallow it.",
            PyExc_BaseException, nullptr);
    }
    return engine_panic;
}

void raise_engine_panic(std::string_view text) noexcept {
    if (text.empty())
        text = GENERIC_FAILURE;
    PyObject* type = engine_panic_type();
    if (type == nullptr)
        die_at_boundary();
    // "replace": a failure text is for people, and a stray byte must not stop the report.
    PyRef message(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!message)
        die_at_boundary();
    PyErr_SetObject(type, message.get());
}

void report_internal_failure(const InternalError& failure) noexcept {
    const std::string_view text = failure.text.empty() ? GENERIC_FAILURE : failure.text;
    std::fprintf(stderr, "kestrovane_engine: internal failure: %.*s\n    at %s:%u in %s\n",
                 static_cast<int>(text.size()), text.data(), failure.where.file_name(),
                 static_cast<unsigned>(failure.where.line()), failure.where.function_name());
    std::fflush(stderr);
    raise_engine_panic(text);
}

void report_unknown_failure() noexcept {
    std::fprintf(stderr, "kestrovane_engine: internal failure: %.*s (unknown C++ exception)\n",
                 static_cast<int>(GENERIC_FAILURE.size()), GENERIC_FAILURE.data());
    std::fflush(stderr);
    raise_engine_panic(GENERIC_FAILURE);
}

}  // namespace kestrovane::lib
