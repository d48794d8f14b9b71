#include "threads.hpp"

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace kestrovane {

namespace {

// A deadline that never comes rather than a plain wait: this compiler's libstdc++ gives the plain
// wait a newer symbol version than the wheel's manylinux policy allows.
template <class Predicate>
void wait_for(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
              Predicate ready) {
    condition.wait_until(lock, std::chrono::steady_clock::time_point::max(), ready);
}

}  // namespace

HelperThreads::~HelperThreads() { end_all(); }

std::size_t HelperThreads::resize(std::size_t count) {
    end_all();
    ending_ = false;
    try {
        threads_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back(&HelperThreads::serve, this, i, round_);
    } catch (const std::system_error&) {
        // Out of threads or of memory for their stacks: the ones started do the work.
    } catch (const std::bad_alloc&) {
    }
    return threads_.size();
}

void HelperThreads::start(Task task) {
    {
        const std::lock_guard lock(mutex_);
        task_ = std::move(task);
        running_ = threads_.size();
        failure_ = nullptr;
        ++round_;
    }
    wake_.notify_all();
}

void HelperThreads::wait() {
    std::unique_lock lock(mutex_);
    wait_for(all_done_, lock, [this] { return running_ == 0; });
    task_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void HelperThreads::serve(std::size_t index, u64 done) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wait_for(wake_, lock, [&] { return ending_ || round_ != done; });
            if (ending_) return;
            done = round_;
        }
        // The task is only read here: start() does not change it before every helper is done.
        std::exception_ptr failure;
        try {
            task_(index);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        // Moved, not copied: the exception is then released by the thread that handles it alone.
        if (failure && !failure_) failure_ = std::move(failure);
        if (--running_ == 0) all_done_.notify_all();
    }
}

void HelperThreads::end_all() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

}  // namespace kestrovane
