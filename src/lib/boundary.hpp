// The call boundary: every module function's C entry runs its body here, so that no C++
// exception ever crosses into the interpreter.
#pragma once

#include <Python.h>

#include <new>
#include <string_view>

#include "error.hpp"

namespace kestrovane::lib {

// The EnginePanic class (borrowed), created on first need; nullptr with an exception set when
// creating it fails.
PyObject* engine_panic_type();

// Raises EnginePanic(text); a failure to raise it ends the process, since nothing could report it.
void raise_engine_panic(std::string_view text) noexcept;

// Reports an internal failure on standard error and raises EnginePanic with its text.
void report_internal_failure(const InternalError& failure) noexcept;

// Reports a C++ exception of an unknown kind and raises EnginePanic with a generic text.
void report_unknown_failure() noexcept;

// Runs `body`, which returns a new reference or nullptr with a Python exception set, and turns
// every C++ exception it lets out into a Python exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const InternalError& failure) {
        report_internal_failure(failure);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        report_unknown_failure();
    }
    return nullptr;
}

}  // namespace kestrovane::lib
