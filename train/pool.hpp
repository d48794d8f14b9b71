// The trainer's threads: a fixed set that runs one job at a time over numbered items. Which
// thread runs an item never matters to a result: every item writes only its own outputs, and
// whoever combines them does so in item order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrovane::train {

class WorkerPool {
public:
    // `threads` in all, the caller's included: threads - 1 helpers are started.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(helpers_.size()) + 1; }

    // Calls job(i) once for every i in [0, count), on every thread, and returns when all are done.
    void for_each(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void help();
    void claim_items();

    std::vector<std::jthread> helpers_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    unsigned long long generation_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

}  // namespace kestrovane::train
