/*
 * Lends memfd segments that carry bodies to pages and takes them back. lend reuses the smallest
 * free segment that fits, or makes a new one, and hands out a close-on-exec duplicate of its
 * descriptor with a Loan that names it by id. The loan ends when the page gives that id back or
 * the Loan is destroyed unsent. Each freed segment triggers the trim to the free limit and the
 * idle timer. Public calls take the mutex, and the helpers that do not lock run with it held.
 */
#include "framework/gtk/segment_pool.hpp"

#include "framework/webext/shared_memory.hpp"

#include <algorithm>
#include <bit>
#include <fcntl.h>
#include <glib.h>
#include <utility>

namespace aerie::gtk {

SegmentPool::Loan::Loan(Loan&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), id_(std::exchange(other.id_, 0)) {}

// Ends this loan's own hold first, freeing its segment, then takes the other's; the moved-from
// loan keeps no pool, so destroying it frees nothing.
SegmentPool::Loan& SegmentPool::Loan::operator=(Loan&& other) noexcept {
    if (this != &other) {
        end();
        pool_ = std::exchange(other.pool_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

std::uint64_t SegmentPool::Loan::hand_over() {
    pool_ = nullptr;
    return std::exchange(id_, 0);
}

// end_loan takes the mutex, so a Loan that still holds its pool must not end on a thread that
// already holds it.
void SegmentPool::Loan::end() {
    if (pool_)
        pool_->end_loan(id_);
    pool_ = nullptr;
    id_ = 0;
}

SegmentPool::~SegmentPool() {
    if (idle_source_)
        g_source_remove(idle_source_);
}

SegmentPool::Borrower SegmentPool::borrower(const std::string& view) const {
    std::lock_guard lock(mutex_);
    auto found = pages_.find(view);
    return {view, found == pages_.end() ? 0 : found->second.epoch};
}

// Called with the mutex held. Example: a view never forgotten has no entry and lends at epoch 0.
// After one forget its entry has epoch 1, so a borrower taken before is refused, and one taken
// after is refused until page_runs.
bool SegmentPool::may_lend(const Borrower& to) const {
    if (to.view.empty())
        return false;
    auto found = pages_.find(to.view);
    if (found == pages_.end())
        return to.epoch == 0;
    return found->second.runs && found->second.epoch == to.epoch;
}

std::optional<SegmentPool::Lent> SegmentPool::lend(const Borrower& to, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!may_lend(to))
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    Segment* best = nullptr;
    for (Segment& segment : segments_)
        if (segment.loan == 0 && segment.capacity >= length &&
            (!best || segment.capacity < best->capacity))
            best = &segment;
    // A new segment is at least 1 MiB and a power of two: 100 bytes gives 1 MiB, 3 MiB gives 4
    // MiB.
    const std::size_t capacity =
        best ? best->capacity : std::bit_ceil(std::max(length, std::size_t{1} << 20));
    // The chosen segment moves from free to lent, so its capacity is what the lent total grows by,
    // reused or new.
    if (bytes(true) + capacity > limits_.lent_bytes)
        return std::nullopt;
    if (!best) {
        kestrune::platform::UniqueFd fd = channel::make_memfd("aerie-segment", capacity);
        if (!fd || !channel::seal_size(fd.get()))
            return std::nullopt;
        segments_.push_back(Segment{std::move(fd), capacity, 0, {}, now});
        best = &segments_.back();
    }
    kestrune::platform::UniqueFd copy(fcntl(best->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return std::nullopt;
    // Ids start at 1 and only grow, so 0 stays the mark of a free segment and an id from an
    // earlier loan matches nothing.
    best->loan = next_loan_++;
    best->lent_to = to.view;
    best->last_use = now;
    return Lent{std::move(copy), Loan(this, best->loan)};
}

void SegmentPool::give_back(const std::string& view, std::uint64_t loan) {
    std::lock_guard lock(mutex_);
    auto lent = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& segment) {
        return loan != 0 && segment.loan == loan && segment.lent_to == view;
    });
    if (lent != segments_.end())
        free_segment(*lent);
}

void SegmentPool::end_loan(std::uint64_t loan) {
    std::lock_guard lock(mutex_);
    auto lent = std::find_if(segments_.begin(), segments_.end(),
                             [&](const Segment& segment) { return segment.loan == loan; });
    if (lent != segments_.end())
        free_segment(*lent);
}

// Marked free before trimming, so the limit may drop this very segment; the reference must not be
// used afterwards.
void SegmentPool::free_segment(Segment& segment) {
    segment.loan = 0;
    segment.lent_to.clear();
    segment.last_use = std::chrono::steady_clock::now();
    keep_free_within_limit();
    watch_idle();
}

// The first call creates the view's entry. Segments lent to the view are erased rather than freed
// for reuse, and the Loans still out for them later find no id and end nothing.
void SegmentPool::forget(const std::string& view) {
    std::lock_guard lock(mutex_);
    Page& page = pages_[view];
    ++page.epoch;
    page.runs = false;
    std::erase_if(segments_, [&](const Segment& segment) {
        return segment.loan != 0 && segment.lent_to == view;
    });
}

void SegmentPool::page_runs(const std::string& view) {
    std::lock_guard lock(mutex_);
    if (auto found = pages_.find(view); found != pages_.end())
        found->second.runs = true;
}

std::size_t SegmentPool::lent_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes(true);
}

std::size_t SegmentPool::free_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes(false);
}

std::size_t SegmentPool::bytes(bool lent) const {
    std::size_t total = 0;
    for (const Segment& segment : segments_)
        if ((segment.loan != 0) == lent)
            total += segment.capacity;
    return total;
}

// Drops the free segments used longest ago until the free ones fit in their limit.
void SegmentPool::keep_free_within_limit() {
    // Always ends: while free bytes exceed the limit a free segment exists, and each pass erases
    // one.
    while (bytes(false) > limits_.free_bytes) {
        auto oldest = segments_.end();
        for (auto at = segments_.begin(); at != segments_.end(); ++at)
            if (at->loan == 0 && (oldest == segments_.end() || at->last_use < oldest->last_use))
                oldest = at;
        segments_.erase(oldest);
    }
}

void SegmentPool::drop_idle(std::chrono::steady_clock::time_point now) {
    std::erase_if(segments_, [&](const Segment& segment) {
        return segment.loan == 0 && now - segment.last_use >= limits_.idle;
    });
}

// Checks for idle segments every idle period while free ones are kept, on the main loop.
void SegmentPool::watch_idle() {
    // One timer at a time, and none while nothing is free; with the default of 30 seconds it fires
    // every 30 seconds.
    if (idle_source_ || bytes(false) == 0)
        return;
    idle_source_ =
        g_timeout_add_seconds(static_cast<guint>(limits_.idle.count()), on_idle_check, this);
}

int SegmentPool::on_idle_check(void* self) {
    auto* pool = static_cast<SegmentPool*>(self);
    std::lock_guard lock(pool->mutex_);
    pool->drop_idle(std::chrono::steady_clock::now());
    if (pool->bytes(false) > 0)
        return G_SOURCE_CONTINUE;
    pool->idle_source_ = 0;
    return G_SOURCE_REMOVE;
}

} // namespace aerie::gtk
