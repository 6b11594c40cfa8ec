#include "framework/core/task_pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(TaskPool, QuickTaskRunsWhileManySlowTasksBlock) {
    aerie::TaskPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> slow_started = 0;
    for (int i = 0; i < 64; ++i)
        pool.spawn([&, released] {
            ++slow_started;
            released.wait();
        });

    std::promise<void> quick;
    auto quick_done = quick.get_future();
    pool.spawn([&] { quick.set_value(); });
    EXPECT_EQ(quick_done.wait_for(5s), std::future_status::ready);
    EXPECT_GE(pool.worker_count(), 65u);
    release.set_value();
}

TEST(TaskPool, ShutdownRunsQueuedTasksAndDropsLaterOnes) {
    std::atomic<int> ran = 0;
    {
        aerie::TaskPool pool(1);
        for (int i = 0; i < 10; ++i)
            pool.spawn([&] { ++ran; });
        pool.shutdown();
        pool.spawn([&] { ran += 100; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(TaskPool, ExtraWorkersEndWhenIdle) {
    aerie::TaskPool pool(1, 20ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 8; ++i)
        pool.spawn([released] { released.wait(); });
    release.set_value();
    for (int i = 0; i < 200 && pool.worker_count() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool.worker_count(), 1u);
}
