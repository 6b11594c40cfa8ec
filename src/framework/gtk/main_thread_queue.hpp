#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace aerie::gtk {

// Tasks handed to the main loop from any thread, run on the main thread in the order they
// were posted. Made on the main thread; tasks still queued when it is destroyed are dropped.
class MainThreadQueue {
public:
    MainThreadQueue();
    ~MainThreadQueue();

    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    void post(std::function<void()> task);
    // Runs `task` now when called on the main thread with no task queued before it, else
    // posts it; either way it runs after every task posted earlier.
    void run_or_post(std::function<void()> task);
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

private:
    static int drain(void* self);

    const std::thread::id main_thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    // Posted tasks that have not yet finished running.
    std::size_t unfinished_ = 0;
    unsigned source_id_ = 0;
};

} // namespace aerie::gtk
