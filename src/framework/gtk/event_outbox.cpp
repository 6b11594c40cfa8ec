/*
 * Paces events to the page with one mutex over all state, which each `*_locked` helper expects its
 * caller to hold. `queue` appends an event to its flow's lane, `next_batch` moves events from
 * lanes into a batch, and `received` and `taken` give their bytes back as the page answers. A sent
 * event is recorded under its batch id in `unreceived_` until that batch is answered, then either
 * moves to `held_` until taken or is released at once. A lane with nothing waiting and nothing at
 * the page is erased, so a flow that comes back counts as newly arrived.
 */
#include "framework/gtk/event_outbox.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace aerie::gtk {

bool EventOutbox::queue(Event event, FlowShare share) {
    std::lock_guard lock(mutex_);
    // A new lane counts as served as it comes, so of flows with equal bytes at the page the
    // one that came first goes first.
    auto [lane, created] = lanes_.try_emplace(share.flow());
    if (created)
        lane->second.last_served = ++served_;
    lane->second.waiting.push_back({std::move(event), std::move(share)});
    // Only the first event queued since the last `begin_pass` answers true, because the exchange
    // leaves the flag set for every later one.
    return !std::exchange(pass_asked_, true);
}

void EventOutbox::begin_pass() {
    std::lock_guard lock(mutex_);
    pass_asked_ = false;
}

std::optional<EventOutbox::Batch> EventOutbox::next_batch() {
    std::lock_guard lock(mutex_);
    // Closed flows go first, so that their bytes no longer count toward the window or the choice
    // of lane below.
    drop_closed_flows_locked();
    // With the default limit of 8, no ninth batch goes out until one of the eight is answered.
    if (unreceived_.size() >= limits_.batches_in_flight)
        return std::nullopt;
    Batch batch{next_batch_, {}};
    std::size_t batch_bytes = 0;
    // The no-flow lane is emptied whatever the batch size, and its bytes are added to that lane's
    // `at_page`, so the total read next already includes them.
    if (auto unpaced = lanes_.find(nullptr); unpaced != lanes_.end())
        while (!unpaced->second.waiting.empty())
            batch_bytes += send_locked(unpaced->second, nullptr, batch);
    std::size_t at_page = bytes_at_page_locked();
    // The size is checked before each event, so a batch may pass the limit by its last event: with
    // 100 KiB taken, a 60 KiB event still goes, giving 160 KiB.
    while (batch_bytes < limits_.batch_bytes) {
        Lane* lane = next_flow_locked();
        // The best lane has the fewest bytes at the page, so when it has any, every waiting lane
        // has some and the loop can stop. A lane with none goes even when the window is full.
        if (!lane || (lane->at_page > 0 && at_page >= limits_.window_bytes))
            break;
        const std::size_t bytes = send_locked(*lane, lane->waiting.front().share.flow(), batch);
        at_page += bytes;
        batch_bytes += bytes;
    }
    erase_if_idle_locked(nullptr);
    // An empty batch uses no id and leaves no record in `unreceived_`, because `send_locked` was
    // never called for it.
    if (batch.events.empty())
        return std::nullopt;
    ++next_batch_;
    return batch;
}

// An unknown id is ignored, such as a second answer for the same batch or an answer about a batch
// from before `forget`.
void EventOutbox::received(std::uint64_t id, std::span<const std::uint64_t> held) {
    std::lock_guard lock(mutex_);
    auto batch = unreceived_.find(id);
    if (batch == unreceived_.end())
        return;
    auto sent = std::move(batch->second);
    unreceived_.erase(batch);
    const std::unordered_set<std::uint64_t> holding(held.begin(), held.end());
    for (auto& [sequence, at_page] : sent) {
        // Only events of a flow can be held, and only while the page names them and their flow is
        // open. Every other event is released now.
        if (at_page.flow && holding.contains(sequence) && !at_page.share.flow_closed())
            held_.emplace(sequence, std::move(at_page));
        else
            release_locked(at_page);
    }
}

// Sequences that are unknown, already released or dropped with their closed flow are skipped.
void EventOutbox::taken(std::span<const std::uint64_t> sequences) {
    std::lock_guard lock(mutex_);
    for (std::uint64_t sequence : sequences)
        if (auto found = held_.find(sequence); found != held_.end()) {
            AtPage at_page = std::move(found->second);
            held_.erase(found);
            release_locked(at_page);
        }
}

// The batch and sequence counters are kept, so later ids never match answers about batches sent
// before this call.
void EventOutbox::forget() {
    std::lock_guard lock(mutex_);
    unreceived_.clear();
    held_.clear();
    lanes_.clear();
}

std::size_t EventOutbox::bytes_at_page() const {
    std::lock_guard lock(mutex_);
    return bytes_at_page_locked();
}

// A closed flow's waiting events are dropped, and what the page holds of it no longer counts:
// the page may never take events of a flow that has ended.
void EventOutbox::drop_closed_flows_locked() {
    for (auto lane = lanes_.begin(); lane != lanes_.end();) {
        // The null key is the no-flow lane, and it is never dropped here.
        if (!lane->first || !lane->first->closed()) {
            ++lane;
            continue;
        }
        const FlowAccount* flow = lane->first;
        std::erase_if(held_, [&](const auto& entry) { return entry.second.flow == flow; });
        lane->second.waiting.clear();
        // Events of the flow that are still in flight are detached, with no flow and zero bytes,
        // so that their later answer subtracts nothing from the no-flow lane and never reaches the
        // erased lane.
        for (auto& [id, sent] : unreceived_)
            for (auto& [sequence, at_page] : sent)
                if (at_page.flow == flow) {
                    at_page.flow = nullptr;
                    at_page.bytes = 0;
                    at_page.share = FlowShare();
                }
        lane = lanes_.erase(lane);
    }
}

std::size_t EventOutbox::bytes_at_page_locked() const {
    std::size_t bytes = 0;
    for (const auto& [flow, lane] : lanes_)
        bytes += lane.at_page;
    return bytes;
}

// The flow with events waiting that has the fewest bytes at the page; of flows with nothing
// at the page, one whose next event is small (an idle session's echo) first; of equals, the
// one served longest ago.
EventOutbox::Lane* EventOutbox::next_flow_locked() {
    // Tuples compare in order: bytes at the page, then (only when that is zero) a small next
    // event, then the serve stamp. For example, A at (0, false, 9) goes ahead of B at (0, true,
    // 3). Each stamp comes from `++served_`, so no two lanes tie.
    const auto rank = [this](const Lane& lane) {
        const bool small = lane.waiting.front().event.bytes() <= limits_.prompt_bytes;
        return std::tuple(lane.at_page, !(lane.at_page == 0 && small), lane.last_served);
    };
    Lane* best = nullptr;
    for (auto& [flow, lane] : lanes_) {
        // `rank` reads the front event, so empty lanes must be skipped before it is called.
        if (!flow || lane.waiting.empty())
            continue;
        if (!best || rank(lane) < rank(*best))
            best = &lane;
    }
    return best;
}

std::size_t EventOutbox::send_locked(Lane& lane, const FlowAccount* flow, Batch& batch) {
    Waiting waiting = std::move(lane.waiting.front());
    lane.waiting.pop_front();
    const std::size_t bytes = waiting.event.bytes();
    // Sequences are counted across every batch, so each one names a single event for `received`
    // and `taken`.
    const std::uint64_t sequence = next_sequence_++;
    lane.at_page += bytes;
    lane.last_served = ++served_;
    // The record is filed under `batch.id`, which is the id this batch takes once `next_batch_`
    // advances. The share stays alive in the record until it is released.
    unreceived_[batch.id].emplace_back(sequence, AtPage{flow, bytes, std::move(waiting.share)});
    batch.events.push_back({sequence, flow != nullptr, std::move(waiting.event)});
    return bytes;
}

void EventOutbox::release_locked(AtPage& sent) {
    // The share is let go even when the lane is already gone, for example after the flow closed or
    // after `forget`.
    sent.share = FlowShare();
    auto lane = lanes_.find(sent.flow);
    if (lane == lanes_.end())
        return;
    lane->second.at_page -= sent.bytes;
    erase_if_idle_locked(sent.flow);
}

// Erasing the lane also drops its `last_served`, which is why a returning flow gets a new stamp in
// `queue`.
void EventOutbox::erase_if_idle_locked(const FlowAccount* flow) {
    if (auto lane = lanes_.find(flow);
        lane != lanes_.end() && lane->second.waiting.empty() && lane->second.at_page == 0)
        lanes_.erase(lane);
}

} // namespace aerie::gtk
