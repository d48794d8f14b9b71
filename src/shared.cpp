// The engine state's one instance, created on first use, and its poisoning lock.
#include <exception>
#include <new>

#include "shared.hpp"
#include "tables.hpp"

namespace kestrovane {

namespace {

struct Engine {
    PoisonLock lock;
    EngineState state;
};

// Never freed: searches may run until the process ends.
Engine* engine = nullptr;
std::once_flag engine_created;

}  // namespace

PoisonLock::Guard::Guard(PoisonLock& lock)
    : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions()) {
    lock_.mutex_.lock();
    if (lock_.poisoned_) [[unlikely]] {
        lock_.mutex_.unlock();
        fail("the engine state's lock is poisoned by an earlier internal failure");
    }
}

PoisonLock::Guard::~Guard() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) lock_.poisoned_ = true;
    lock_.mutex_.unlock();
}

EngineState::EngineState() { workers.push_back(std::make_unique<Worker>(*this, true)); }

std::size_t EngineState::set_threads(std::size_t count) {
    if (count == workers.size()) return count;
    helpers.resize(0);
    workers.resize(1);
    try {
        while (workers.size() < count) workers.push_back(std::make_unique<Worker>(*this, false));
    } catch (const std::bad_alloc&) {
        // As many threads as there is memory for.
    }
    workers.resize(1 + helpers.resize(workers.size() - 1));
    return workers.size();
}

void EngineState::use_evaluation(EvaluationSource source) {
    if (source == cached) return;
    tt.clear();
    for (const auto& worker : workers) worker->evals.clear();
    cached = source;
}

EngineGuard lock_engine() {
    std::call_once(engine_created, [] {
        init_attack_tables();
        engine = new Engine;
    });
    return EngineGuard(engine->lock, engine->state);
}

}  // namespace kestrovane
