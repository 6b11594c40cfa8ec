/*
 * Ties a started child process to a waiter thread that blocks until the child ends and then reaps
 * it. A mutex and a `reaped` flag let kill requests from any thread skip a child already reaped.
 * `adopt` starts the waiter; the destructor kills a child still running and joins the waiter, so
 * the child is reaped before the object goes away. A moved-from object holds no tracking, and its
 * destructor returns at once.
 */
#include "platform/pty_child.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <system_error>

namespace kestrune::platform {

struct PtyChild::Tracking {
    explicit Tracking(pid_t child) : pid(child) {}

    // Waits for the child to end without reaping it, then reaps it under the lock, so that
    // `terminate` never signals a reaped id.
    void wait_and_reap() {
        siginfo_t info{};
        // WNOWAIT only observes the exit and leaves the child a zombie, so its id stays taken
        // while a kill may still be sent; EINTR retries.
        while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        std::lock_guard lock(mutex);
        // Reaping under the kill's lock means a kill either lands before the reap or sees `reaped`
        // set.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }

    aerie::Status kill_unless_reaped() {
        std::lock_guard lock(mutex);
        if (reaped || ::kill(pid, SIGKILL) == 0)
            return aerie::success();
        return aerie::error(last_os_error_text());
    }

    const pid_t pid;
    std::mutex mutex;
    bool reaped = false;
};

PtyChild::PtyChild(std::unique_ptr<Tracking> tracking, std::thread waiter)
    : tracking_(std::move(tracking)), waiter_(std::move(waiter)) {}

aerie::Result<PtyChild> PtyChild::adopt(pid_t pid) {
    auto tracking = std::make_unique<Tracking>(pid);
    try {
        // The lambda gets a raw pointer because Tracking sits on the heap, so moving the PtyChild
        // leaves its address unchanged.
        std::thread waiter([raw = tracking.get()] { raw->wait_and_reap(); });
        return PtyChild(std::move(tracking), std::move(waiter));
    } catch (const std::system_error& failure) {
        (void)tracking->kill_unless_reaped();
        // No thread waits on the child, so it is killed and reaped here before the failure is
        // returned.
        tracking->wait_and_reap();
        return aerie::error(os_error_text(failure.code()));
    }
}

PtyChild::PtyChild(PtyChild&&) noexcept = default;

PtyChild::~PtyChild() {
    if (!tracking_)
        return;
    (void)tracking_->kill_unless_reaped();
    waiter_.join();
}

aerie::Status PtyChild::terminate() {
    return tracking_->kill_unless_reaped();
}

} // namespace kestrune::platform
