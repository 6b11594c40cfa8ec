/*
 * Runs tasks on a set of threads that grows with demand: enqueue queues a task as plain or long
 * and then wakes an idle worker or starts a new one. Each worker loops in work, taking runnable
 * tasks under the shared mutex and running them unlocked. Ended workers move from workers_ to
 * finished_, where a later enqueue or shutdown joins them.
 */
#include "framework/core/task_pool.hpp"

#include "framework/core/call_guard.hpp"

#include <system_error>

namespace aerie {

TaskPool::TaskPool(TaskPoolLimits limits) : limits_(limits) {}

TaskPool::~TaskPool() {
    shutdown();
}

void TaskPool::shutdown() {
    std::list<std::thread> all;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Workers move themselves to `finished_` as they end; wait until every one has.
    for (;;) {
        std::unique_lock lock(mutex_);
        all.splice(all.end(), finished_);
        if (workers_.empty())
            break;
        // Joining without the mutex lets running workers take it to finish their tasks and move
        // themselves.
        lock.unlock();
        for (auto& t : all)
            if (t.joinable())
                t.join();
        all.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& t : all)
        if (t.joinable())
            t.join();
}

void TaskPool::spawn(std::function<void()> task, Resolver call) {
    enqueue({std::move(task), std::move(call), false});
}

void TaskPool::spawn_long(std::function<void()> task, Resolver call) {
    enqueue({std::move(task), std::move(call), true});
}

void TaskPool::enqueue(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;
    }
    join_finished_locked();
    auto& queue = task.long_running ? long_queue_ : queue_;
    queue.push_back(std::move(task));
    // If there are as many idle workers as runnable tasks (say 2 and 2), or the cap is reached, a
    // wakeup is enough.
    if (idle_ >= runnable_count_locked() || workers_.size() >= limits_.max_workers) {
        wake_.notify_one();
        return;
    }
    if (start_worker_locked() || !workers_.empty())
        return;
    // Not one worker runs and none can start: the task would wait forever.
    Task dropped = std::move(queue.back());
    queue.pop_back();
    // Unlocking first makes the dropped task's resolver answer its call outside the mutex.
    lock.unlock();
}

std::size_t TaskPool::worker_count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

bool TaskPool::has_runnable_locked() const {
    return runnable_count_locked() > 0;
}

std::size_t TaskPool::runnable_count_locked() const {
    std::size_t long_slots =
        limits_.max_long_workers > long_running_ ? limits_.max_long_workers - long_running_ : 0;
    return queue_.size() + std::min(long_queue_.size(), long_slots);
}

TaskPool::Task TaskPool::take_runnable_locked() {
    // This is called only when a task is runnable, so an empty plain queue means the long queue
    // has one with a free slot.
    auto& queue = queue_.empty() ? long_queue_ : queue_;
    Task task = std::move(queue.front());
    queue.pop_front();
    long_running_ += task.long_running;
    return task;
}

bool TaskPool::start_worker_locked() {
    // The list entry exists before its thread, so the thread gets its own iterator; it blocks on
    // the mutex until the caller releases it.
    workers_.emplace_back();
    Worker self = std::prev(workers_.end());
    try {
        *self = std::thread([this, self] { work(self); });
        return true;
    } catch (const std::system_error&) {
        // The system has no thread to give: the workers there are take the queue.
        workers_.erase(self);
        return false;
    }
}

void TaskPool::work(Worker self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!has_runnable_locked()) {
            if (stopping_ && queue_.empty() && long_queue_.empty())
                break;
            ++idle_;
            bool woke = wake_.wait_for(lock, limits_.idle_linger, [this] {
                return has_runnable_locked() ||
                       (stopping_ && queue_.empty() && long_queue_.empty());
            });
            --idle_;
            // Only a timeout ends a worker, and only above the core count: with 4 core workers and
            // 6 running, an idle one ends.
            if (!woke && workers_.size() > limits_.core_workers)
                break;
            continue;
        }
        Task task = take_runnable_locked();
        lock.unlock();
        answer_escaped_exceptions(task.call, task.run);
        bool was_long = task.long_running;
        // The task's function and resolver are destroyed before relocking.
        task = {};
        lock.lock();
        long_running_ -= was_long;
    }
    finished_.splice(finished_.end(), workers_, self);
}

void TaskPool::join_finished_locked() {
    for (auto& t : finished_)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
    finished_.remove_if([](const std::thread& t) { return !t.joinable(); });
}

} // namespace aerie
