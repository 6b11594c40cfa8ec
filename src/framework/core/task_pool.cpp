#include "framework/core/task_pool.hpp"

#include <algorithm>

namespace aerie {

std::size_t TaskPool::default_core_workers() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

TaskPool::TaskPool(std::size_t core_workers, std::chrono::milliseconds idle_linger)
    : core_workers_(std::max<std::size_t>(1, core_workers)), idle_linger_(idle_linger) {}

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

void TaskPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;
    }
    join_finished_locked();
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size())
        wake_.notify_one();
    else
        start_worker_locked();
}

std::size_t TaskPool::worker_count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void TaskPool::start_worker_locked() {
    workers_.emplace_back();
    Worker self = std::prev(workers_.end());
    *self = std::thread([this, self] { work(self); });
}

void TaskPool::work(Worker self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_)
                break;
            ++idle_;
            bool woke =
                wake_.wait_for(lock, idle_linger_, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woke && workers_.size() > core_workers_)
                break;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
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
