#include "interrupt.hpp"

#include <csignal>

namespace kestrovane::lib {

bool InterruptWatch::poll(void* context, u64) {
    auto& watch = *static_cast<InterruptWatch*>(context);
    // Called with the interpreter lock held, as the interpreter requires; it reads and clears
    // the flag that the interpreter's own signal handler set, and runs no Python code.
    if (!watch.interrupted_ && PyOS_InterruptOccurred() != 0) watch.interrupted_ = true;
    return watch.interrupted_;
}

bool InterruptWatch::deliver() {
    PyErr_SetInterruptEx(SIGINT);
    return PyErr_CheckSignals() == 0;
}

}  // namespace kestrovane::lib
