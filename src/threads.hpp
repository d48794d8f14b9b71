// The helper threads of a parallel search: started once, waiting between searches, each running
// its share of the search that the calling thread starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "types.hpp"

namespace kestrovane {

class HelperThreads {
public:
    using Task = std::function<void(std::size_t helper)>;

    HelperThreads() = default;
    // Ends and joins every thread; none may be running a task.
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Ends the threads there are and starts `count` new ones, or as many as the system allows;
    // returns how many run. Not while a task runs.
    std::size_t resize(std::size_t count);
    std::size_t size() const { return threads_.size(); }

    // Runs task(i) on every helper i, returning at once. The next start comes after wait().
    // Whatever the caller wrote before the call, the helpers see: start() and each helper's
    // wake-up take the same mutex, which orders the writes before the task's reads.
    void start(Task task);

    // Until every helper has run the task started last; then drops the task, so that nothing
    // it captured outlives the caller's use of it, and rethrows the first exception that
    // escaped it, so that a helper's failure reaches the caller as its own would.
    void wait();

private:
    // Helper `index`: runs every task started after round `done`, until the end.
    void serve(std::size_t index, u64 done);
    void end_all();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a task or the end
    std::condition_variable all_done_;  // the last helper has run its task
    Task task_;
    u64 round_ = 0;  // counts the tasks started; each helper runs every round once
    std::size_t running_ = 0;
    bool ending_ = false;
    std::exception_ptr failure_;
};

}  // namespace kestrovane
