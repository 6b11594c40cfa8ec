#pragma once

#include "platform/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aerie::gtk {

// The memfds that carry large bodies to the pages, kept for reuse: writing into a memfd whose
// pages the system already holds costs a fraction of filling fresh ones. A segment is lent to
// one web view's page with a body and written again only once that page has given it back.
// What is kept is bounded: segments lent and not given back, and free ones (dropped when
// unused for a while). Safe to use from any thread.
class SegmentPool {
public:
    struct Limits {
        std::size_t lent_bytes = std::size_t{1} << 30;
        std::size_t free_bytes = std::size_t{512} << 20;
        std::chrono::seconds idle{30};
    };

    // A segment lent out: a descriptor of its own for writing and sending, and its id.
    struct Lent {
        kestrune::platform::UniqueFd fd;
        std::uint64_t id = 0;
    };

    SegmentPool() : SegmentPool(Limits{}) {}
    explicit SegmentPool(Limits limits) : limits_(limits) {}
    ~SegmentPool();

    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // A segment of at least `length` bytes lent to the page of `view`; nothing when the pages
    // already hold as much as they may, or no memfd can be made.
    std::optional<Lent> lend(const std::string& view, std::size_t length);
    // The page of `view` has read segment `id`; ids it was not lent are ignored.
    void give_back(const std::string& view, std::uint64_t id);
    // The web process of `view` has ended: what it was lent is dropped.
    void forget(const std::string& view);

    std::size_t free_bytes() const;

private:
    struct Segment {
        kestrune::platform::UniqueFd fd;
        std::size_t capacity = 0;
        std::uint64_t id = 0;
        std::string lent_to; // empty while free
        std::chrono::steady_clock::time_point last_use;
    };

    static int on_idle_check(void* self);
    void drop_idle(std::chrono::steady_clock::time_point now);
    void keep_free_within_limit();
    void watch_idle();
    std::size_t bytes(bool lent) const;

    const Limits limits_;
    mutable std::mutex mutex_;
    std::vector<Segment> segments_;
    std::uint64_t next_id_ = 1;
    unsigned idle_source_ = 0;
};

} // namespace aerie::gtk
