// Ctrl-C during a long request. The engine never runs Python code while it works: its hooks only
// read the interpreter's pending-interrupt flag, and the program's SIGINT handler runs once the
// work has stopped and the engine lock is free, so a handler that calls the engine cannot deadlock.
#pragma once

#include <Python.h>

#include "hooks.hpp"

namespace kestrovane::lib {

// Watches one piece of work for a pending SIGINT. Only the main thread sees one: the interpreter
// delivers signals there alone.
class InterruptWatch {
public:
    // Hooks that stop the work at the first poll after Ctrl-C.
    SearchHooks hooks() { return {&InterruptWatch::poll, nullptr, this}; }

    bool interrupted() const { return interrupted_; }

    // After interrupted work, with the engine lock released: hands the interrupt back to the
    // interpreter (reading it took it) and runs the program's SIGINT handler. false with the
    // handler's exception set (KeyboardInterrupt by default); true when the handler returned.
    bool deliver();

private:
    static bool poll(void* context, u64 nodes);

    bool interrupted_ = false;
};

// Runs `work(hooks)` until Ctrl-C no longer stops it: after each interrupt the program's handler
// runs, and when it returns normally the work starts over, as an interrupted system call is
// retried. false with the handler's exception set when it raised.
template <class Work>
bool run_to_completion(Work&& work) {
    for (;;) {
        InterruptWatch watch;
        work(watch.hooks());
        if (!watch.interrupted()) return true;
        if (!watch.deliver()) return false;
    }
}

}  // namespace kestrovane::lib
