// The module's init function, the first code of ours that an import runs. Like src/cpu.cpp it is
// compiled for baseline x86-64 without link-time optimisation: on a processor without the
// x86-64-v2 instructions the import must fail with a message, not die of an illegal instruction.
#include <Python.h>

#include "cpu.hpp"
#include "functions.hpp"

PyMODINIT_FUNC PyInit_kestrovane_engine() {
    const kestrovane::cpu::MissingFeatures missing = kestrovane::cpu::missing_cpu_features();
    if (missing.names[0] != '\0') {
        PyErr_Format(PyExc_ImportError,
                     "kestrovane_engine needs a processor with the x86-64-v2 instructions; "
                     "this one lacks %s",
                     missing.names);
        return nullptr;
    }
    return kestrovane::lib::create_module();
}
