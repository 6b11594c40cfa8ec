/*
 * Hands tasks from any thread to the GLib main loop. post appends under the mutex and schedules a
 * single idle source, which drain removes after running the whole batch it swapped out.
 * unfinished_ counts tasks posted but not yet run, so run_or_post runs a task inline only when
 * nothing posted earlier is still pending.
 */
#include "framework/gtk/main_thread_queue.hpp"

#include "framework/core/call_guard.hpp"

#include <glib.h>

namespace aerie::gtk {

MainThreadQueue::MainThreadQueue() : main_thread_(std::this_thread::get_id()) {}

MainThreadQueue::~MainThreadQueue() {
    std::lock_guard lock(mutex_);
    if (source_id_ != 0)
        g_source_remove(source_id_);
    tasks_.clear();
}

void MainThreadQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ++unfinished_;
    if (source_id_ == 0)
        source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
}

void MainThreadQueue::run_or_post(std::function<void()> task) {
    if (on_main_thread()) {
        std::unique_lock lock(mutex_);
        if (unfinished_ == 0) {
            lock.unlock();
            return task();
        }
    }
    post(std::move(task));
}

int MainThreadQueue::drain(void* self) {
    auto* queue = static_cast<MainThreadQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue->mutex_);
        batch.swap(queue->tasks_);
        queue->source_id_ = 0;
    }
    for (auto& task : batch) {
        answer_escaped_exceptions({}, task);
        std::lock_guard lock(queue->mutex_);
        // Counted down only after the task has run, so a run_or_post made from inside a task posts
        // rather than overtaking the rest of the batch.
        --queue->unfinished_;
    }
    return G_SOURCE_REMOVE;
}

} // namespace aerie::gtk
