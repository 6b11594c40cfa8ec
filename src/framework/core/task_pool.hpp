#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace aerie {

// The multi-thread run time on which every command runs as a task of its own.
//
// Tasks may block for minutes (child processes, agent runs), so the pool never lets a task
// wait for a busy worker: when no worker is idle, a new one starts. Workers beyond the core
// count end after a while without work. `shutdown` (also run by the destructor) stops taking
// tasks, lets the queued ones run and joins every worker.
class TaskPool {
public:
    explicit TaskPool(std::size_t core_workers = default_core_workers(),
                      std::chrono::milliseconds idle_linger = std::chrono::seconds(10));
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `task` on a worker. After shutdown the task is dropped without running.
    void spawn(std::function<void()> task);

    void shutdown();

    std::size_t worker_count() const;

    static std::size_t default_core_workers();

private:
    using Worker = std::list<std::thread>::iterator;

    void start_worker_locked();
    void work(Worker self);
    void join_finished_locked();

    const std::size_t core_workers_;
    const std::chrono::milliseconds idle_linger_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::list<std::thread> workers_;
    std::list<std::thread> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace aerie
