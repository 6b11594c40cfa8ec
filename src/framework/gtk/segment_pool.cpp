#include "framework/gtk/segment_pool.hpp"

#include "framework/webext/shared_memory.hpp"

#include <algorithm>
#include <bit>
#include <fcntl.h>
#include <glib.h>

namespace aerie::gtk {

SegmentPool::~SegmentPool() {
    if (idle_source_)
        g_source_remove(idle_source_);
}

std::optional<SegmentPool::Lent> SegmentPool::lend(const std::string& view, std::size_t length) {
    if (view.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    Segment* best = nullptr;
    for (Segment& segment : segments_)
        if (segment.lent_to.empty() && segment.capacity >= length &&
            (!best || segment.capacity < best->capacity))
            best = &segment;
    const std::size_t capacity =
        best ? best->capacity : std::bit_ceil(std::max(length, std::size_t{1} << 20));
    if (bytes(true) + capacity > limits_.lent_bytes)
        return std::nullopt;
    if (!best) {
        kestrune::platform::UniqueFd fd = channel::make_memfd("aerie-segment", capacity);
        if (!fd || !channel::seal_size(fd.get()))
            return std::nullopt;
        segments_.push_back(Segment{std::move(fd), capacity, next_id_++, {}, now});
        best = &segments_.back();
    }
    kestrune::platform::UniqueFd copy(fcntl(best->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return std::nullopt;
    best->lent_to = view;
    best->last_use = now;
    return Lent{std::move(copy), best->id};
}

void SegmentPool::give_back(const std::string& view, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto lent = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& segment) {
        return segment.id == id && !view.empty() && segment.lent_to == view;
    });
    if (lent == segments_.end())
        return;
    lent->lent_to.clear();
    lent->last_use = std::chrono::steady_clock::now();
    keep_free_within_limit();
    watch_idle();
}

void SegmentPool::forget(const std::string& view) {
    std::lock_guard lock(mutex_);
    std::erase_if(segments_, [&](const Segment& segment) { return segment.lent_to == view; });
}

std::size_t SegmentPool::free_bytes() const {
    std::lock_guard lock(mutex_);
    return bytes(false);
}

std::size_t SegmentPool::bytes(bool lent) const {
    std::size_t total = 0;
    for (const Segment& segment : segments_)
        if (segment.lent_to.empty() != lent)
            total += segment.capacity;
    return total;
}

// Drops the free segments used longest ago until the free ones fit in their limit.
void SegmentPool::keep_free_within_limit() {
    while (bytes(false) > limits_.free_bytes) {
        auto oldest = segments_.end();
        for (auto at = segments_.begin(); at != segments_.end(); ++at)
            if (at->lent_to.empty() &&
                (oldest == segments_.end() || at->last_use < oldest->last_use))
                oldest = at;
        segments_.erase(oldest);
    }
}

void SegmentPool::drop_idle(std::chrono::steady_clock::time_point now) {
    std::erase_if(segments_, [&](const Segment& segment) {
        return segment.lent_to.empty() && now - segment.last_use >= limits_.idle;
    });
}

// Checks for idle segments every idle period while free ones are kept, on the main loop.
void SegmentPool::watch_idle() {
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
