/*
 * Checks SegmentPool, which lends memfd segments to named borrowers; inodes tell one segment from
 * another. A segment is lent again only after the borrower it was lent to gives back that loan's
 * id. forget drops everything a view held and refuses it loans until page_runs. Segments are
 * sealed against resizing but stay writable. Lent and free bytes stay within the limits, and idle
 * free segments are dropped by the main loop.
 */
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

// Each segment is its own memfd, so equal inodes mean the same segment lent again.
ino_t inode(const SegmentPool::Lent& lent) {
    struct stat info {};
    fstat(lent.fd.get(), &info);
    return info.st_ino;
}

TEST(SegmentPool, ASegmentIsWrittenAgainOnlyOnceItsViewHasGivenItBack) {
    SegmentPool pool;
    auto first = pool.lend(pool.borrower("main"), 2 * mib);
    auto second = pool.lend(pool.borrower("main"), 2 * mib);
    ASSERT_TRUE(first && second);
    // Two loans running at once never share a segment.
    EXPECT_NE(inode(*first), inode(*second));

    // A give-back from the wrong borrower, and one naming an id never issued, both leave the first
    // loan running.
    pool.give_back("other", first->loan.id());
    pool.give_back("main", first->loan.id() + second->loan.id() + 1);
    auto third = pool.lend(pool.borrower("main"), mib);
    ASSERT_TRUE(third);
    EXPECT_NE(inode(*third), inode(*first));

    pool.give_back("main", first->loan.id());
    // 1.5 MiB fits in the first 2 MiB segment, now free, so it is reused even for another
    // borrower.
    auto reused = pool.lend(pool.borrower("other"), 3 * mib / 2);
    ASSERT_TRUE(reused);
    EXPECT_EQ(inode(*reused), inode(*first));
    EXPECT_NE(reused->loan.id(), 0u);
}

TEST(SegmentPool, AGiveBackEndsOnlyTheLoanItNames) {
    SegmentPool pool;
    const auto page = pool.borrower("main");
    auto a = pool.lend(page, mib);
    ASSERT_TRUE(a);
    // After hand_over the loan ends only through give_back with this id.
    const std::uint64_t loan_a = a->loan.hand_over();
    pool.give_back("main", loan_a);
    auto b = pool.lend(page, mib);
    ASSERT_TRUE(b);
    ASSERT_EQ(inode(*b), inode(*a)) << "the segment is lent again";
    const std::uint64_t loan_b = b->loan.hand_over();
    EXPECT_NE(loan_b, loan_a) << "each loan has an id of its own";

    // A late or repeated give-back of the first loan leaves the second one running.
    pool.give_back("main", loan_a);
    // The repeated give-back of loan_a is ignored; b's 1 MiB is still lent.
    EXPECT_EQ(pool.lent_bytes(), mib);
    auto c = pool.lend(page, mib);
    ASSERT_TRUE(c);
    EXPECT_NE(inode(*c), inode(*b)) << "a body still to be read is never written over";
    EXPECT_EQ(pool.lent_bytes(), 2 * mib);

    pool.give_back("main", loan_b);
    pool.give_back("main", loan_b);
    // Repeating loan_b's give-back and giving back id 0 change nothing.
    pool.give_back("main", 0);
    EXPECT_EQ(pool.lent_bytes(), mib) << "only the running loan of c is left";
}

TEST(SegmentPool, APageWhoseWebProcessHasEndedIsLentNothingAndWhatItHeldIsNeverWrittenAgain) {
    SegmentPool pool;
    const auto former = pool.borrower("main");
    auto held = pool.lend(former, mib);
    ASSERT_TRUE(held);
    const std::uint64_t loan = held->loan.hand_over();

    // Both lent and free segments of "main" are dropped, since none can be told to have been read.
    pool.forget("main");
    EXPECT_EQ(pool.lent_bytes(), 0u);
    EXPECT_EQ(pool.free_bytes(), 0u) << "nothing can tell whether it was read: it is dropped";
    // A borrower taken before forget stays refused.
    EXPECT_FALSE(pool.lend(former, mib)) << "an answer to a call of the ended web process";
    pool.give_back("main", loan);
    EXPECT_FALSE(pool.lend(pool.borrower("main"), mib))
        << "an event while the view has no page that could give it back";

    // Only page_runs lets "main" borrow again, and it gets a new segment.
    pool.page_runs("main");
    auto current = pool.lend(pool.borrower("main"), mib);
    ASSERT_TRUE(current);
    EXPECT_NE(inode(*current), inode(*held));
    EXPECT_EQ(pool.lent_bytes(), mib);
    EXPECT_TRUE(pool.lend(pool.borrower("other"), mib)) << "other views keep their pages";
}

TEST(SegmentPool, ASegmentsSizeIsFixedForGoodAndItsContentsStayWritable) {
    SegmentPool pool;
    auto lent = pool.lend(pool.borrower("main"), 5 * mib);
    ASSERT_TRUE(lent);
    struct stat info {};
    ASSERT_EQ(fstat(lent->fd.get(), &info), 0);
    EXPECT_GE(static_cast<std::size_t>(info.st_size), 5 * mib);
    // The memfd refuses to shrink or grow and refuses a write seal, yet pwrite still succeeds.
    EXPECT_NE(ftruncate(lent->fd.get(), 1), 0);
    EXPECT_NE(ftruncate(lent->fd.get(), info.st_size * 2), 0);
    EXPECT_NE(fcntl(lent->fd.get(), F_ADD_SEALS, F_SEAL_WRITE), 0);
    EXPECT_EQ(pwrite(lent->fd.get(), "written", 7, 0), 7);
    // An empty borrower name is lent nothing.
    EXPECT_FALSE(pool.lend(pool.borrower(""), mib)) << "a body for no view never takes a segment";
}

TEST(SegmentPool, KeepsWithinItsLimits) {
    SegmentPool pool(
        {.lent_bytes = 4 * mib, .free_bytes = 2 * mib, .idle = std::chrono::seconds(1)});
    auto first = pool.lend(pool.borrower("main"), 2 * mib);
    auto second = pool.lend(pool.borrower("main"), 2 * mib);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(pool.lend(pool.borrower("main"), mib))
        << "no more may be lent while the page holds 4 MiB";

    // forget followed by page_runs clears the 4 MiB held, so lending works again.
    pool.forget("main");
    pool.page_runs("main");
    auto after_forget = pool.lend(pool.borrower("main"), 2 * mib);
    ASSERT_TRUE(after_forget);
    auto another = pool.lend(pool.borrower("main"), 2 * mib);
    ASSERT_TRUE(another);
    pool.give_back("main", after_forget->loan.id());
    pool.give_back("main", another->loan.id());
    // Two 2 MiB segments come back, but only 2 MiB may stay free, so only one is kept.
    EXPECT_EQ(pool.free_bytes(), 2 * mib) << "the free segment used longest ago is dropped";

    // A free segment unused for the idle time is dropped by the main loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.free_bytes() > 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(pool.free_bytes(), 0u);
}

} // namespace
} // namespace aerie::gtk
