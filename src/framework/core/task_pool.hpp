#pragma once

#include "framework/core/resolver.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace aerie {

// How many workers a pool keeps and may start.
struct TaskPoolLimits {
    // Started on demand and kept while the pool lives.
    std::size_t core_workers = std::max<std::size_t>(4, std::thread::hardware_concurrency());
    // The most workers that run at once; further tasks wait for a worker to come free.
    std::size_t max_workers = 128;
    // The most workers that tasks started with `spawn_long` may hold at once, so that those
    // never take every worker from the commands.
    std::size_t max_long_workers = 64;
    // How long a worker beyond the core ones waits for work before it ends.
    std::chrono::milliseconds idle_linger = std::chrono::seconds(10);
};

// The multi-thread run time on which every command runs as a task of its own.
//
// Tasks may block for minutes (child processes, agent runs), so a task never waits for a busy
// worker while fewer than `max_workers` tasks run: when no worker is idle, a new one starts.
// Work known to hold its worker for minutes goes through `spawn_long` and may take only
// `max_long_workers` of them, so the rest stay for the commands. Workers beyond the core count
// end after a while without work. An exception that escapes a task answers the task's call
// with an error. `shutdown` (also run by the destructor) stops taking tasks, lets the queued
// ones run and joins every worker.
class TaskPool {
public:
    explicit TaskPool(TaskPoolLimits limits = {});
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `task` on a worker; an exception escaping it answers `call`. After shutdown, or
    // when no worker can be started at all, the task is dropped without running (dropping a
    // call's last resolver answers it).
    void spawn(std::function<void()> task, Resolver call = {});
    // The same for work that may hold its worker for minutes.
    void spawn_long(std::function<void()> task, Resolver call = {});

    void shutdown();

    std::size_t worker_count() const;

private:
    struct Task {
        std::function<void()> run;
        Resolver call;
        bool long_running = false;
    };
    using Worker = std::list<std::thread>::iterator;

    void enqueue(Task task);
    // Whether a queued task may start now.
    bool has_runnable_locked() const;
    Task take_runnable_locked();
    // Queued tasks that could start now if a worker were free.
    std::size_t runnable_count_locked() const;
    bool start_worker_locked();
    void work(Worker self);
    void join_finished_locked();

    const TaskPoolLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::deque<Task> long_queue_;
    std::list<std::thread> workers_;
    std::list<std::thread> finished_;
    std::size_t idle_ = 0;
    std::size_t long_running_ = 0;
    bool stopping_ = false;
};

} // namespace aerie
