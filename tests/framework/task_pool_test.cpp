/*
 * Checks how a TaskPool grows and limits its threads. Blocked tasks make it start more workers, up
 * to max_workers when one is given; long tasks have their own cap so ordinary ones still run; an
 * exception from a task becomes the answer of its call; shutdown runs queued work but drops later
 * spawns; and workers beyond the core count end after idling. Gate holds tasks on a shared future
 * until opened, while runs_soon and eventually poll with time limits, so a stuck pool fails a test
 * instead of hanging it.
 */
#include "framework/core/task_pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Tasks that block until the gate opens.
class Gate {
public:
    std::function<void()> blocked(std::atomic<int>& started) {
        // Each task keeps its own copy of the shared future, so one open releases every blocked
        // task; started counts those that actually began and must outlive them.
        return [&started, opened = opened_] {
            ++started;
            opened.wait();
        };
    }
    void open() { open_.set_value(); }

private:
    std::promise<void> open_;
    std::shared_future<void> opened_ = open_.get_future().share();
};

bool runs_soon(aerie::TaskPool& pool) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    pool.spawn([ran] { ran->set_value(); });
    // Five seconds is a limit against a hung pool, not an expected time.
    return done.wait_for(5s) == std::future_status::ready;
}

bool eventually(const std::function<bool()>& condition) {
    // Checks up to 500 times, 10ms apart, about five seconds, then returns the condition's final
    // answer.
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

} // namespace

TEST(TaskPool, QuickTaskRunsWhileManySlowTasksBlock) {
    aerie::TaskPool pool({.core_workers = 2});
    Gate gate;
    std::atomic<int> slow_started = 0;
    for (int i = 0; i < 64; ++i)
        pool.spawn(gate.blocked(slow_started));
    EXPECT_TRUE(runs_soon(pool));
    // With no max_workers given, the pool grew past its 64 blocked tasks to run the quick one, so
    // there are at least 65 workers.
    EXPECT_GE(pool.worker_count(), 65u);
    gate.open();
}

TEST(TaskPool, ManyWaitingTasksStartNoMoreThanTheLimitOfThreads) {
    aerie::TaskPool pool({.core_workers = 2, .max_workers = 16});
    Gate gate;
    std::atomic<int> started = 0;
    std::atomic<int> finished = 0;
    // While the gate is shut only 16 of the 3000 start; the rest stay queued instead of each
    // getting a thread.
    for (int i = 0; i < 3000; ++i)
        pool.spawn([&, task = gate.blocked(started)] {
            task();
            ++finished;
        });
    EXPECT_TRUE(eventually([&] { return started == 16; }));
    EXPECT_EQ(pool.worker_count(), 16u);
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished == 3000; }));
    // Even after the flood drains, the count stays within the limit.
    EXPECT_LE(pool.worker_count(), 16u);
}

TEST(TaskPool, LongTasksLeaveWorkersForTheOthers) {
    aerie::TaskPool pool({.core_workers = 1, .max_workers = 4, .max_long_workers = 2});
    Gate gate;
    std::atomic<int> long_started = 0;
    for (int i = 0; i < 5; ++i)
        pool.spawn_long(gate.blocked(long_started));
    // Only two long tasks run at once and the other three wait, yet ordinary tasks still find
    // workers among the four.
    EXPECT_TRUE(eventually([&] { return long_started == 2; }));
    EXPECT_TRUE(runs_soon(pool));
    EXPECT_TRUE(runs_soon(pool));
    EXPECT_EQ(long_started, 2);
    gate.open();
    EXPECT_TRUE(eventually([&] { return long_started == 5; }));
}

TEST(TaskPool, AnExceptionEscapingATaskAnswersItsCallAndTheWorkerGoesOn) {
    aerie::TaskPool pool({.core_workers = 1, .max_workers = 1});
    std::promise<aerie::InvokeAnswer> answered;
    aerie::Resolver call(
        [&](aerie::InvokeAnswer answer) { answered.set_value(std::move(answer)); });
    // Given the call, the pool answers it with the exception's message as a quoted error body.
    pool.spawn([] { throw std::runtime_error("boom"); }, call);
    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    auto failure = answer.get();
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.body, R"("the command failed unexpectedly: boom")");

    // A thrown value that is not a standard exception, with no call to answer, must not end the
    // only worker.
    pool.spawn([] { throw 42; });
    EXPECT_TRUE(runs_soon(pool));
}

TEST(TaskPool, ShutdownRunsQueuedTasksAndDropsLaterOnes) {
    std::atomic<int> ran = 0;
    {
        aerie::TaskPool pool({.core_workers = 1});
        for (int i = 0; i < 10; ++i)
            pool.spawn([&] { ++ran; });
        pool.shutdown();
        // Spawned after shutdown, so it is dropped and ran stays at the ten queued before it.
        pool.spawn([&] { ran += 100; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(TaskPool, ExtraWorkersEndWhenIdle) {
    aerie::TaskPool pool({.core_workers = 1, .idle_linger = 20ms});
    Gate gate;
    std::atomic<int> started = 0;
    for (int i = 0; i < 8; ++i)
        pool.spawn(gate.blocked(started));
    gate.open();
    // Once the gate opens, the extra workers end after 20ms idle, leaving the single core one.
    EXPECT_TRUE(eventually([&] { return pool.worker_count() == 1; }));
}
