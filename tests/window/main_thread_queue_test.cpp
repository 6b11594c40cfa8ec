#include "framework/gtk/main_thread_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>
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
    std::thread poster([&] {
        for (int i = 0; i < count; ++i)
            queue.post([&, i] {
                ran.push_back(i);
                all_on_main = all_on_main && std::this_thread::get_id() == main_id;
            });
    });
    while (ran.size() < count)
        g_main_context_iteration(nullptr, TRUE);
    poster.join();

    ASSERT_EQ(ran.size(), std::size_t{count});
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_TRUE(all_on_main);
}

} // namespace
} // namespace aerie::gtk
