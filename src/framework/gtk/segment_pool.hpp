#pragma once

#include "platform/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aerie::gtk {

// The memfds that carry large bodies to the pages, kept for reuse: writing into a memfd whose
// pages the system already holds costs a fraction of filling fresh ones. A segment is lent to
// one web view's page with a body and written again only once that loan has ended: the page
// gave it back, or the body was dropped unsent. What is kept is bounded: segments lent and not
// given back, and free ones (dropped when unused for a while). Safe to use from any thread.
class SegmentPool {
public:
    struct Limits {
        std::size_t lent_bytes = std::size_t{1} << 30;
        std::size_t free_bytes = std::size_t{512} << 20;
        std::chrono::seconds idle{30};
    };

    // The page a body is for: a web view's page in the web process that shows it now. Once
    // that process has ended, the view's page in the next one is another borrower, lent
    // nothing until that page has said that it runs.
    struct Borrower {
        std::string view;
        std::uint64_t epoch = 0;
    };

    // One body's hold on a segment, from lending until the body is handed to the page (which
    // gives the loan back once read) or dropped unsent, which gives it back at once.
    class Loan {
    public:
        Loan() = default;
        Loan(Loan&& other) noexcept;
        Loan& operator=(Loan&& other) noexcept;
        ~Loan() { end(); }

        std::uint64_t id() const { return id_; }
        // The body goes to the page under this loan's id, which from now on the page gives
        // back. 0 for no loan.
        std::uint64_t hand_over();

    private:
        friend class SegmentPool;
        Loan(SegmentPool* pool, std::uint64_t id) : pool_(pool), id_(id) {}
        void end();

        SegmentPool* pool_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // A segment lent out: a descriptor of its own for writing and sending, and the loan.
    struct Lent {
        kestrune::platform::UniqueFd fd;
        Loan loan;
    };

    SegmentPool() : SegmentPool(Limits{}) {}
    explicit SegmentPool(Limits limits) : limits_(limits) {}
    ~SegmentPool();

    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // The page that `view` shows now.
    Borrower borrower(const std::string& view) const;

    // A segment of at least `length` bytes lent to `to`; nothing when the pages already hold
    // as much as they may, `to` is no longer the page of its view (or that page has not yet
    // said that it runs), or no memfd can be made.
    std::optional<Lent> lend(const Borrower& to, std::size_t length);
    // The page of `view` has read the body of loan `loan`; any loan not lent to it and still
    // running (an earlier loan of the same segment, one given back already) is ignored.
    void give_back(const std::string& view, std::uint64_t loan);
    // The web process of `view` has ended: what was lent to it is dropped and never written
    // again, and its former page is lent nothing more. A body for the view goes nowhere until
    // its page in a new web process runs.
    void forget(const std::string& view);
    // The page of `view` runs in its web process and gives back what it reads.
    void page_runs(const std::string& view);

    std::size_t lent_bytes() const;
    std::size_t free_bytes() const;

private:
    struct Segment {
        kestrune::platform::UniqueFd fd;
        std::size_t capacity = 0;
        std::uint64_t loan = 0; // 0 while free
        std::string lent_to;
        std::chrono::steady_clock::time_point last_use;
    };

    static int on_idle_check(void* self);
    void end_loan(std::uint64_t loan);
    void free_segment(Segment& segment);
    void drop_idle(std::chrono::steady_clock::time_point now);
    void keep_free_within_limit();
    void watch_idle();
    std::size_t bytes(bool lent) const;
    bool may_lend(const Borrower& to) const;

    const Limits limits_;
    mutable std::mutex mutex_;
    std::vector<Segment> segments_;
    // Of the views whose web process has ended once: the page of their current one.
    struct Page {
        std::uint64_t epoch = 0;
        bool runs = false;
    };
    std::map<std::string, Page, std::less<>> pages_;
    std::uint64_t next_loan_ = 1;
    unsigned idle_source_ = 0;
};

} // namespace aerie::gtk
