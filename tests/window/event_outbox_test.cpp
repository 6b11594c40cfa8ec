/*
 * Tests EventOutbox, which queues events for the page and hands them out in batches under three
 * limits: a byte window for what the page still holds, a byte size per batch, and a count of
 * batches in flight. Events queued with a FlowAccount share are paced against the window, while
 * events with an empty share are not. The page's answers drive the outbox: received(batch id, held
 * sequences) frees a batch slot and keeps the held events' bytes at the page until
 * taken(sequences) releases them, and forget() drops everything. Each test queues events, calls
 * next_batch and plays the page's answers.
 */
#include "framework/gtk/event_outbox.hpp"

#include <gtest/gtest.h>

namespace {

using aerie::FlowAccount;
using aerie::gtk::EventOutbox;

constexpr std::size_t kib = 1024;

// An event whose head and payload together take `bytes`, its handler telling it apart.
EventOutbox::Event event_of(std::uint64_t handler, std::size_t bytes = kib) {
    // The head "{}" takes 2 bytes, so the payload gets bytes - 2 to make the total exactly bytes;
    // event_of(7) is 2 + 1022 = 1024 bytes.
    return {1, handler, "{}", std::make_shared<const std::string>(bytes - 2, 'x'),
            aerie::channel::BodyKind::text};
}

std::shared_ptr<FlowAccount> flow() {
    // Each flow gets 1 << 30 (1 GiB), far above anything these tests queue, so the outbox's own
    // limits decide what is sent.
    return std::make_shared<FlowAccount>(std::size_t{1} << 30);
}

std::vector<std::uint64_t> handlers(const EventOutbox::Batch& batch) {
    std::vector<std::uint64_t> seen;
    for (const auto& sent : batch.events)
        seen.push_back(sent.event.handler);
    return seen;
}

// Sequences are the outbox's numbers for sent events, the ones the page answers with in received
// and taken.
std::vector<std::uint64_t> sequences(const EventOutbox::Batch& batch) {
    std::vector<std::uint64_t> seen;
    for (const auto& sent : batch.events)
        seen.push_back(sent.sequence);
    return seen;
}

TEST(EventOutbox, EventsOfNoFlowGoFirstInOrderWhateverTheWindow) {
    // A window of 4 KiB against eight paced 1 KiB events and three unpaced 16 KiB ones.
    EventOutbox outbox({.window_bytes = 4 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 4});
    auto terminal = flow();
    for (std::uint64_t i = 0; i < 8; ++i)
        outbox.queue(event_of(100 + i), terminal->share(kib));
    for (std::uint64_t i = 0; i < 3; ++i)
        outbox.queue(event_of(i, 16 * kib), {});

    auto batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    // The window is already full with the events of no flow: of the flow, only the first goes,
    // as the page holds nothing of it yet.
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{0, 1, 2, 100}));
    for (std::size_t i = 0; i < batch->events.size(); ++i)
        EXPECT_EQ(batch->events[i].paced, i == 3) << i;
    // Nothing more goes out, since the window is taken and no batch has been answered.
    EXPECT_FALSE(outbox.next_batch());

    // An empty held list means the page kept nothing, so the whole 4 KiB window is free again and
    // four 1 KiB events fit.
    outbox.received(batch->id, {});
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{101, 102, 103, 104}));
}

TEST(EventOutbox, AFlowWaitsWhileThePageHoldsTheWindowAndGoesOnInOrderAsItTakes) {
    // A 3 KiB window fits exactly three of the six 1 KiB events.
    EventOutbox outbox({.window_bytes = 3 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 4});
    auto terminal = flow();
    for (std::uint64_t i = 0; i < 6; ++i)
        outbox.queue(event_of(i), terminal->share(kib));

    auto first = outbox.next_batch();
    ASSERT_TRUE(first);
    EXPECT_EQ(handlers(*first), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_FALSE(outbox.next_batch());

    // The page holds the first two (their listeners' promises are pending) and took the third.
    const auto sent = sequences(*first);
    outbox.received(first->id, std::vector<std::uint64_t>{sent[0], sent[1]});
    // Two held events make 2 KiB at the page, which leaves room for one more 1 KiB event, handler
    // 3.
    EXPECT_EQ(outbox.bytes_at_page(), 2 * kib);
    auto second = outbox.next_batch();
    ASSERT_TRUE(second);
    EXPECT_EQ(handlers(*second), (std::vector<std::uint64_t>{3}));
    EXPECT_FALSE(outbox.next_batch());

    // Taking a held event again, or one never sent, changes nothing.
    outbox.taken(std::vector<std::uint64_t>{sent[1], sent[1], 999});
    // With sent[1] taken and the second batch answered with nothing held, only sent[0] remains at
    // the page (1 KiB). That frees 2 KiB for handlers 4 and 5, and the flow's outstanding bytes
    // are 3 KiB: sent[0] plus those two.
    outbox.received(second->id, {});
    EXPECT_EQ(outbox.bytes_at_page(), kib);
    auto third = outbox.next_batch();
    ASSERT_TRUE(third);
    EXPECT_EQ(handlers(*third), (std::vector<std::uint64_t>{4, 5}));
    EXPECT_EQ(terminal->outstanding(), 3 * kib);
}

TEST(EventOutbox, BusyFlowsShareThePageAndAnIdleFlowGoesAheadOfThem) {
    EventOutbox outbox(
        {.window_bytes = 8 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 100});
    auto busy_a = flow();
    auto busy_b = flow();
    auto idle = flow();
    for (int i = 0; i < 20; ++i) {
        outbox.queue(event_of(1), busy_a->share(kib));
        outbox.queue(event_of(2), busy_b->share(kib));
    }
    auto batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    // The two busy flows alternate one event at a time until the 8 KiB window is full, four each.
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{1, 2, 1, 2, 1, 2, 1, 2}));
    outbox.received(batch->id, sequences(*batch));
    const auto held = sequences(*batch);
    EXPECT_FALSE(outbox.next_batch());

    // A keystroke's echo in a third session goes at once, though the page holds the window
    // with the others' output; the others wait until the page takes some of theirs.
    outbox.queue(event_of(3), idle->share(kib));
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{3}));
    outbox.received(batch->id, {});
    EXPECT_FALSE(outbox.next_batch());
    // Taking one held event of each busy flow frees 2 KiB, and the next batch again takes one
    // event from each in turn.
    outbox.taken(std::vector<std::uint64_t>{held[0], held[1]});
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{1, 2}));
}

// With the window full, a flow that has nothing at the page still goes on, one event at a
// time, and a small event (an echo) goes ahead of a large one that waited longer.
TEST(EventOutbox, AFlowWithNothingAtThePageGoesOnWhateverTheWindowAndAnEchoFirst) {
    // A 1 KiB event is small next to prompt_bytes of 4 KiB, while busy's 16 KiB events are not.
    EventOutbox outbox({.window_bytes = 8 * kib,
                        .batch_bytes = 64 * kib,
                        .batches_in_flight = 100,
                        .prompt_bytes = 4 * kib});
    auto holder = flow();
    auto busy = flow();
    auto idle = flow();
    // holder's single 8 KiB event, once held by the page, fills the window exactly.
    outbox.queue(event_of(1, 8 * kib), holder->share(8 * kib));
    auto batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    outbox.received(batch->id, sequences(*batch));

    for (int i = 0; i < 3; ++i)
        outbox.queue(event_of(2, 16 * kib), busy->share(16 * kib));
    outbox.queue(event_of(3), idle->share(kib));
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    // idle's 1 KiB event goes before busy's earlier 16 KiB events, and busy still gets one event
    // out because it has nothing at the page.
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{3, 2}));
    outbox.received(batch->id, {});
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    // The previous batch was answered with nothing held, so busy again has nothing at the page and
    // one more of its events goes out.
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{2}));
    outbox.received(batch->id, sequences(*batch));
    // Now busy holds 16 KiB at the page and the window is full, so its third event waits.
    EXPECT_FALSE(outbox.next_batch());
}

TEST(EventOutbox, ABatchStopsAtItsSizeAndTheNextTakesTheRest) {
    // A 3 KiB batch size splits five 1 KiB events into batches of three and two. The 64 KiB window
    // and four batches in flight let both go out before any answer.
    EventOutbox outbox({.window_bytes = 64 * kib, .batch_bytes = 3 * kib, .batches_in_flight = 4});
    auto terminal = flow();
    for (std::uint64_t i = 0; i < 5; ++i)
        outbox.queue(event_of(i), terminal->share(kib));
    auto first = outbox.next_batch();
    auto second = outbox.next_batch();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(handlers(*first), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(handlers(*second), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_NE(first->id, second->id);
}

TEST(EventOutbox, OnlyAFewBatchesAreOnTheirWayAtOnce) {
    // With at most two batches in flight, the third event is queued but not sent in the loop.
    EventOutbox outbox({.window_bytes = 64 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 2});
    std::vector<EventOutbox::Batch> sent;
    for (std::uint64_t i = 0; i < 3; ++i) {
        outbox.queue(event_of(i), {});
        if (auto batch = outbox.next_batch())
            sent.push_back(std::move(*batch));
    }
    ASSERT_EQ(sent.size(), 2u);
    outbox.queue(event_of(3), {});
    EXPECT_FALSE(outbox.next_batch());

    // Answering one batch frees a slot, so events 2 and 3 leave together in one batch.
    outbox.received(sent[0].id, {});
    auto together = outbox.next_batch();
    ASSERT_TRUE(together);
    EXPECT_EQ(handlers(*together), (std::vector<std::uint64_t>{2, 3}));
    // An answer to a batch given again, or to one never sent, is ignored.
    outbox.received(sent[0].id, {});
    outbox.received(12345, {});
    outbox.queue(event_of(4), {});
    // sent[1] and together are still unanswered, which shows the repeated and unknown answers did
    // not free a slot.
    EXPECT_FALSE(outbox.next_batch());
}

TEST(EventOutbox, AClosedFlowsWaitingEventsAreDroppedAndWhatThePageHoldsOfItNoLongerCounts) {
    // A 2 KiB window holds just two 1 KiB events.
    EventOutbox outbox({.window_bytes = 2 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 4});
    auto killed = flow();
    auto other = flow();
    outbox.queue(event_of(2), other->share(kib));
    auto batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    // other holds 1 KiB; killed's first event still fits in the window, and once held it fills the
    // window, so other's next event waits.
    outbox.received(batch->id, sequences(*batch));
    for (int i = 0; i < 4; ++i)
        outbox.queue(event_of(1), killed->share(kib));
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{1}));
    outbox.received(batch->id, sequences(*batch));
    outbox.queue(event_of(2), other->share(kib));
    EXPECT_FALSE(outbox.next_batch());

    // Closing the flow drops killed's three waiting events and what the page holds of it, so its
    // outstanding count is zero. bytes_at_page is then 2 KiB: other's held event plus the one just
    // sent and not yet answered.
    killed->close();
    batch = outbox.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(handlers(*batch), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(killed->outstanding(), 0u);
    EXPECT_EQ(outbox.bytes_at_page(), 2 * kib);
}

TEST(EventOutbox, AForgottenPageDropsEverythingAndEarlierAnswersAreIgnored) {
    EventOutbox outbox({.window_bytes = 2 * kib, .batch_bytes = 64 * kib, .batches_in_flight = 4});
    auto terminal = flow();
    for (int i = 0; i < 4; ++i)
        outbox.queue(event_of(1), terminal->share(kib));
    auto old = outbox.next_batch();
    ASSERT_TRUE(old);

    // Everything queued, in flight or held is dropped, and the flow's outstanding bytes go back to
    // zero.
    outbox.forget();
    EXPECT_EQ(terminal->outstanding(), 0u);
    EXPECT_EQ(outbox.bytes_at_page(), 0u);
    outbox.queue(event_of(2), terminal->share(kib));
    auto next = outbox.next_batch();
    ASSERT_TRUE(next);
    EXPECT_EQ(handlers(*next), (std::vector<std::uint64_t>{2}));
    // Answers naming the batch and sequences from before forget() change nothing, so only the new
    // 1 KiB event counts at the page.
    outbox.received(old->id, sequences(*old));
    outbox.taken(sequences(*old));
    EXPECT_EQ(outbox.bytes_at_page(), kib);
}

TEST(EventOutbox, AskedForOneSendingPassUntilItBegins) {
    // queue returns true when a sending pass should be asked for; it stays false while one is
    // already asked and turns true again after begin_pass.
    EventOutbox outbox;
    EXPECT_TRUE(outbox.queue(event_of(1), {}));
    EXPECT_FALSE(outbox.queue(event_of(2), {}));
    outbox.begin_pass();
    EXPECT_TRUE(outbox.queue(event_of(3), {}));
}

} // namespace
