// An owned Python reference: released when the holder goes away, so that every error path
// drops what it holds without a ladder of Py_DECREF calls.
#pragma once

#include <Python.h>

namespace kestrovane::lib {

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (or nullptr, after a failed call that set an exception).
    explicit PyRef(PyObject* owned) : object_(owned) {}
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept {
        PyObject* old = object_;
        object_ = other.release();
        Py_XDECREF(old);
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Hands the reference to the caller (for example as a function's result).
    PyObject* release() {
        PyObject* owned = object_;
        object_ = nullptr;
        return owned;
    }

private:
    PyObject* object_ = nullptr;
};

}  // namespace kestrovane::lib
