// The engine state's one instance, created on first use, and its poisoning lock.
#include <exception>

#include "state.hpp"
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

void EngineState::set_threads(std::size_t count) {
    if (count == workers.size()) return;
    helpers.resize(0);
    workers.resize(1);
    for (std::size_t i = 1; i < count; ++i) workers.push_back(std::make_unique<Worker>(*this, false));
    helpers.resize(count - 1);
}

EngineGuard lock_engine() {
    std::call_once(engine_created, [] {
        init_attack_tables();
        engine = new Engine;
    });
    return EngineGuard(engine->lock, engine->state);
}

}  // namespace kestrovane
