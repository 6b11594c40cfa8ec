/*
 * Checks that MainThreadQueue runs work on the thread that iterates GLib's default main context.
 * Tasks posted from another thread run there in the order posted. run_or_post runs a task at once
 * only when nothing waits ahead of it; otherwise the task joins the back of the queue.
 */
#include "framework/gtk/main_thread_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace aerie::gtk {
namespace {

TEST(MainThreadQueue, RunsPostedTasksOnTheMainThreadInPostOrder) {
    MainThreadQueue queue;
    const auto main_id = std::this_thread::get_id();
    std::vector<int> ran;
    bool all_on_main = true;
    constexpr int count = 2000;
    // The poster only posts, and ran is touched only by tasks on the main thread, so the vector
    // needs no lock.
    std::thread poster([&] {
        for (int i = 0; i < count; ++i)
            queue.post([&, i] {
                ran.push_back(i);
                all_on_main = all_on_main && std::this_thread::get_id() == main_id;
            });
    });
    // Each blocking iteration dispatches whatever the queue has ready, until all 2000 tasks have
    // run.
    while (ran.size() < count)
        g_main_context_iteration(nullptr, TRUE);
    poster.join();

    ASSERT_EQ(ran.size(), std::size_t{count});
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_TRUE(all_on_main);
}

TEST(MainThreadQueue, RunOrPostKeepsTheOrderOfWhatIsQueued) {
    MainThreadQueue queue;
    std::vector<std::string> ran;
    // The queue is empty, so the task runs before run_or_post returns.
    queue.run_or_post([&] { ran.push_back("at once"); });
    EXPECT_EQ(ran, std::vector<std::string>{"at once"});

    // Behind a queued task, and inside a task of the running batch, it waits its turn.
    queue.post([&] {
        ran.push_back("first");
        // Queued even though the queue is being drained: "third" was queued before this batch ran,
        // so this task lands after it.
        queue.run_or_post([&] { ran.push_back("from the first"); });
    });
    queue.post([&] { ran.push_back("second"); });
    queue.run_or_post([&] { ran.push_back("third"); });
    while (ran.size() < 5)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(ran,
              (std::vector<std::string>{"at once", "first", "second", "third", "from the first"}));
}

} // namespace
} // namespace aerie::gtk
