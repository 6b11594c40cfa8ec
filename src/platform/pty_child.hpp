#pragma once

#include "framework/core/result.hpp"

#include <memory>
#include <sys/types.h>
#include <thread>

namespace kestrune::platform {

// A started child process. A thread of its own waits for the child's end and reaps it at
// once, so a child that ends by itself leaves no zombie; the process id is never signalled
// after it has been reaped, so it cannot hit a process that reused the id.
class PtyChild {
public:
    // Takes over the child `pid`; fails only when the waiting thread cannot start, after
    // ending and reaping the child.
    static aerie::Result<PtyChild> adopt(pid_t pid);

    PtyChild(PtyChild&& other) noexcept;
    PtyChild& operator=(PtyChild&&) = delete;
    PtyChild(const PtyChild&) = delete;
    // Ends a child still running and waits until it is reaped.
    ~PtyChild();

    // Kills the child unless it has already ended; fails with the I/O error text.
    aerie::Status terminate();

private:
    struct Tracking;
    PtyChild(std::unique_ptr<Tracking> tracking, std::thread waiter);

    std::unique_ptr<Tracking> tracking_;
    std::thread waiter_;
};

} // namespace kestrune::platform
