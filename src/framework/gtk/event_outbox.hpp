#pragma once

#include "framework/core/flow_account.hpp"
#include "framework/webext/channel_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace aerie::gtk {

// The events on their way to one page, and the pace at which it takes them.
//
// Events go out in batches, one message each. The page answers a batch once it has run its
// listeners, naming the events it still holds: those of a flow whose listener answered with a
// promise, which it takes once the promise settles. The outbox keeps the bytes sent and not
// yet taken under a window: a flow's event goes out only while the page holds less than the
// window, the flow with the fewest bytes at the page first, so busy flows share the page. A
// flow with nothing at the page has its next event go out whatever the window, so every flow
// goes on, and a small one (an idle session's echo) ahead of the others.
// Events of no flow go out first, in the order they came, whatever the window (they count
// against it). Batches are small and at most a few are on their way at once, so the page's
// process runs other work between them and holds few messages and descriptors. A flow's events
// that still wait when it closes are dropped. Safe to use from any thread.
class EventOutbox {
public:
    struct Limits {
        std::size_t window_bytes = std::size_t{512} << 10;
        // A batch takes events up to this size, so that the page runs other work between them.
        std::size_t batch_bytes = std::size_t{128} << 10;
        std::size_t batches_in_flight = 8;
        // Of flows with nothing at the page, those whose next event is at most this size go
        // first.
        std::size_t prompt_bytes = 4096;
    };

    struct Event {
        std::uint64_t document = 0;
        std::uint64_t handler = 0;
        std::string head;
        std::shared_ptr<const std::string> payload;
        channel::BodyKind kind = channel::BodyKind::json;

        std::size_t bytes() const { return head.size() + payload->size(); }
    };

    struct Sent {
        std::uint64_t sequence = 0;
        // The page holds the event while its listener's promise is pending.
        bool paced = false;
        Event event;
    };

    struct Batch {
        std::uint64_t id = 0;
        std::vector<Sent> events;
    };

    EventOutbox() : EventOutbox(Limits{}) {}
    explicit EventOutbox(Limits limits) : limits_(limits) {}

    // Queues `event`, of the flow that `share` belongs to (none when empty). Answers true when
    // a sending pass is due and none has been asked for since the last one began.
    bool queue(Event event, FlowShare share);

    // Marks the start of a sending pass: events queued from now on ask for another.
    void begin_pass();

    // The next batch the page may be sent now, or nothing.
    std::optional<Batch> next_batch();

    // The page has run the listeners of batch `id`; it holds the events `held` of it.
    void received(std::uint64_t id, std::span<const std::uint64_t> held);
    // The page has taken the events `sequences` it held.
    void taken(std::span<const std::uint64_t> sequences);

    // The page is gone or replaced: what waits and what it holds are dropped, and answers
    // about earlier batches are ignored.
    void forget();

    // The bytes at the page, not yet taken, of flows still open and of no flow.
    std::size_t bytes_at_page() const;

private:
    struct Waiting {
        Event event;
        FlowShare share;
    };
    struct AtPage {
        const FlowAccount* flow = nullptr;
        std::size_t bytes = 0;
        FlowShare share;
    };
    // The events of one flow, or (for the null flow) of none.
    struct Lane {
        std::deque<Waiting> waiting;
        std::size_t at_page = 0;
        std::uint64_t last_served = 0;
    };

    void drop_closed_flows_locked();
    std::size_t bytes_at_page_locked() const;
    Lane* next_flow_locked();
    // Moves the lane's first event into `batch`; gives its bytes.
    std::size_t send_locked(Lane& lane, const FlowAccount* flow, Batch& batch);
    void release_locked(AtPage& sent);
    void erase_if_idle_locked(const FlowAccount* flow);

    const Limits limits_;
    mutable std::mutex mutex_;
    bool pass_asked_ = false;
    std::map<const FlowAccount*, Lane> lanes_;
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, AtPage>>> unreceived_;
    std::unordered_map<std::uint64_t, AtPage> held_;
    std::uint64_t next_batch_ = 1;
    std::uint64_t next_sequence_ = 1;
    std::uint64_t served_ = 0;
};

} // namespace aerie::gtk
