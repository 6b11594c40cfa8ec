#include "framework/gtk/segment_pool.hpp"

#include <chrono>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aerie::gtk {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

ino_t inode(const SegmentPool::Lent& lent) {
    struct stat info {};
    fstat(lent.fd.get(), &info);
    return info.st_ino;
}

TEST(SegmentPool, ASegmentIsWrittenAgainOnlyOnceItsViewHasGivenItBack) {
    SegmentPool pool;
    auto first = pool.lend("main", 2 * mib);
    auto second = pool.lend("main", 2 * mib);
    ASSERT_TRUE(first && second);
    EXPECT_NE(inode(*first), inode(*second));

    pool.give_back("other", first->id);
    pool.give_back("main", first->id + second->id + 1);
    auto third = pool.lend("main", mib);
    ASSERT_TRUE(third);
    EXPECT_NE(inode(*third), inode(*first));

    pool.give_back("main", first->id);
    auto reused = pool.lend("other", 3 * mib / 2);
    ASSERT_TRUE(reused);
    EXPECT_EQ(inode(*reused), inode(*first));
    EXPECT_NE(reused->id, 0u);
}

TEST(SegmentPool, ASegmentsSizeIsFixedForGoodAndItsContentsStayWritable) {
    SegmentPool pool;
    auto lent = pool.lend("main", 5 * mib);
    ASSERT_TRUE(lent);
    struct stat info {};
    ASSERT_EQ(fstat(lent->fd.get(), &info), 0);
    EXPECT_GE(static_cast<std::size_t>(info.st_size), 5 * mib);
    EXPECT_NE(ftruncate(lent->fd.get(), 1), 0);
    EXPECT_NE(ftruncate(lent->fd.get(), info.st_size * 2), 0);
    EXPECT_NE(fcntl(lent->fd.get(), F_ADD_SEALS, F_SEAL_WRITE), 0);
    EXPECT_EQ(pwrite(lent->fd.get(), "written", 7, 0), 7);
    EXPECT_FALSE(pool.lend("", mib)) << "a body for no view never takes a segment";
}

TEST(SegmentPool, KeepsWithinItsLimits) {
    SegmentPool pool(
        {.lent_bytes = 4 * mib, .free_bytes = 2 * mib, .idle = std::chrono::seconds(1)});
    auto first = pool.lend("main", 2 * mib);
    auto second = pool.lend("main", 2 * mib);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(pool.lend("main", mib)) << "no more may be lent while the page holds 4 MiB";

    pool.forget("main");
    auto after_forget = pool.lend("main", 2 * mib);
    ASSERT_TRUE(after_forget);
    auto another = pool.lend("main", 2 * mib);
    ASSERT_TRUE(another);
    pool.give_back("main", after_forget->id);
    pool.give_back("main", another->id);
    EXPECT_EQ(pool.free_bytes(), 2 * mib) << "the free segment used longest ago is dropped";

    // A free segment unused for the idle time is dropped by the main loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.free_bytes() > 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(pool.free_bytes(), 0u);
}

} // namespace
} // namespace aerie::gtk
