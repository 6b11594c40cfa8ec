/*
 * Checks that an EventFlow caps the bytes its emitted events may have outstanding in pages. An
 * emit blocks while held envelopes reach the bound, goes on once the page lets them go, and
 * returns false after close. HoldingHost plays the page by keeping every envelope until take_all,
 * so each test decides exactly when the flow's bytes come back. Page builds a bus, that host and
 * an application runtime on the bus, and attaches the host in its constructor.
 */
#include "framework/core/event_bus.hpp"
#include "framework/core/event_flow.hpp"

#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A page host whose page takes nothing until told: it keeps every envelope, and with it the
// envelope's share of its flow.
class HoldingHost final : public aerie::PageHost {
public:
    // Called once per listener for each emitted event, so two listeners make two held entries per
    // emit; the handler is stored beside its envelope and never run.
    void run_callback(const std::string&, std::uint64_t, std::uint64_t handler,
                      aerie::EventEnvelope envelope) override {
        std::lock_guard lock(mutex_);
        held_.emplace_back(handler, std::move(envelope));
    }

    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // The page takes everything it holds.
    void take_all() {
        std::vector<std::pair<std::uint64_t, aerie::EventEnvelope>> taken;
        std::lock_guard lock(mutex_);
        // `taken` is declared before the lock, so it is destroyed after the lock is released: the
        // envelopes, and any emit their release wakes, go without the mutex held.
        taken.swap(held_);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, aerie::EventEnvelope>> held_;
};

struct Page {
    std::shared_ptr<aerie::EventBus> bus = std::make_shared<aerie::EventBus>();
    std::shared_ptr<HoldingHost> host = std::make_shared<HoldingHost>();
    aerie::ApplicationHandle app{std::make_shared<aerie::AppRuntime>("com.example.flow", bus)};

    Page() { bus->attach(host); }
};

TEST(EventFlow, EmitWaitsWhileThePagesHoldItsBoundAndGoesOnOnceTheyTakeIt) {
    Page page;
    page.bus->listen("terminal:data", "main", 1);
    page.bus->listen("terminal:data", "main", 2);
    const aerie::EventFlow flow(page.app, {.outstanding_bytes = 300});
    const aerie::OrderedJson payload = std::string(100, 'x');

    // Two listeners hold more than 200 bytes of the first event: the second still goes, as the
    // bound is not yet reached; the third waits.
    ASSERT_TRUE(flow.emit("terminal:data", payload));
    ASSERT_TRUE(flow.emit("terminal:data", payload));
    // Two emits times two listeners.
    EXPECT_EQ(page.host->held(), 4u);
    auto third =
        std::async(std::launch::async, [&] { return flow.emit("terminal:data", payload); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(page.host->held(), 4u);

    page.host->take_all();
    EXPECT_TRUE(third.get());
    // Once released, the third event reached both listeners, and those two envelopes are the only
    // ones now held.
    EXPECT_EQ(page.host->held(), 2u);
}

TEST(EventFlow, CloseEndsAWaitingEmitAndRefusesLaterOnes) {
    Page page;
    page.bus->listen("terminal:data", "main", 1);
    const aerie::EventFlow flow(page.app, {.outstanding_bytes = 1});
    ASSERT_TRUE(flow.emit("terminal:data", "first"));
    // With a bound of one byte, the single held envelope of the first event already reaches it, so
    // this emit blocks.
    auto waiting = std::async(std::launch::async, [&] { return flow.emit("terminal:data", "x"); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

    flow.close();
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(flow.emit("terminal:data", "later"));
    // Only the first event was ever delivered; neither the emit ended by close nor the one after
    // it delivered anything.
    EXPECT_EQ(page.host->held(), 1u);
}

TEST(EventFlow, EventsWithoutAFlowAndEventsNobodyListensToNeverWait) {
    Page page;
    page.bus->listen("fs:vault-changed", "main", 1);
    const aerie::EventFlow flow(page.app, {.outstanding_bytes = 1});
    for (int i = 0; i < 3; ++i) {
        // Plain app emits go outside any flow, so they are held without counting toward the bound;
        // the flow's own event has no listener, so nothing is held for it and its emits never
        // wait.
        EXPECT_TRUE(page.app.emit("fs:vault-changed", nullptr));
        EXPECT_TRUE(flow.emit("terminal:data", "no listener"));
    }
    EXPECT_EQ(page.host->held(), 3u);
}

} // namespace
