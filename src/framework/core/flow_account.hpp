#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace aerie {

class FlowAccount;

// One delivery's part of its flow's outstanding bytes, given back when the share is released:
// once the page has taken the event, or the event has been dropped. Empty for an event of no
// flow.
class FlowShare {
public:
    FlowShare() = default;
    FlowShare(std::shared_ptr<FlowAccount> account, std::size_t bytes);
    FlowShare(FlowShare&& other) noexcept;
    FlowShare& operator=(FlowShare&& other) noexcept;
    FlowShare(const FlowShare&) = delete;
    FlowShare& operator=(const FlowShare&) = delete;
    ~FlowShare();

    explicit operator bool() const { return account_ != nullptr; }
    // The flow the event belongs to, null for none; the same for every event of one flow.
    const FlowAccount* flow() const { return account_.get(); }
    std::size_t bytes() const { return bytes_; }
    // Whether the flow has closed: its events that still wait are to be dropped.
    bool flow_closed() const;

private:
    void give_back();

    std::shared_ptr<FlowAccount> account_;
    std::size_t bytes_ = 0;
};

// The bytes of one flow's events that the pages have not yet taken, against a bound that its
// emitter waits on. Shared by the emitter and every delivery of the flow's events. Safe to use
// from any thread.
class FlowAccount : public std::enable_shared_from_this<FlowAccount> {
public:
    explicit FlowAccount(std::size_t bound) : bound_(bound) {}

    // A share of `bytes`, outstanding until it is released.
    FlowShare share(std::size_t bytes);

    // Waits while the bound or more is outstanding; false once the flow is closed, also when
    // the close comes during the wait.
    bool wait_for_room();

    // Ends the flow: a wait returns false, and deliveries that still wait are dropped.
    void close();
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    std::size_t outstanding() const;

private:
    friend class FlowShare;
    void give_back(std::size_t bytes);

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::size_t outstanding_ = 0;
    std::atomic<bool> closed_{false};
};

} // namespace aerie
