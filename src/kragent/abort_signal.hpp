#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace kestrune::kragent {

namespace detail {
struct AbortChannel;
}

// What the receiving end of an abort signal sees.
enum class AbortState {
    pending, // nothing has happened yet
    aborted, // the page aborted the run
    closed,  // the sender was released without an abort (a newer run took the chat's place)
};

// The abort signal of one run: one flag with one sender (kept by the state under the chat id)
// and one receiver (held by the run task). Either end may be released on any thread; the
// receiver is woken whenever the signal changes.
class AbortSender {
public:
    AbortSender() = default;
    explicit AbortSender(std::shared_ptr<detail::AbortChannel> channel);
    AbortSender(AbortSender&& other) noexcept = default;
    // Releasing the sender this one held closes its signal first.
    AbortSender& operator=(AbortSender&& other) noexcept;
    ~AbortSender();

    // Sets the flag and wakes the receiver, but only while the receiver still exists.
    void abort();

private:
    void close();
    std::shared_ptr<detail::AbortChannel> channel_;
};

class AbortReceiver {
public:
    explicit AbortReceiver(std::shared_ptr<detail::AbortChannel> channel);
    AbortReceiver(AbortReceiver&&) noexcept = default;
    AbortReceiver& operator=(AbortReceiver&&) noexcept = delete;
    ~AbortReceiver();

    AbortState state() const;
    // Whether the application is ending: the run must stop whatever it is doing.
    bool stopped() const;

    // Calls `wake` on every change of the signal (and on a stop) until the returned guard is
    // released. `wake` is called on the thread that changes the signal; it must not block.
    class WakeGuard {
    public:
        explicit WakeGuard(detail::AbortChannel* channel) : channel_(channel) {}
        WakeGuard(const WakeGuard&) = delete;
        WakeGuard& operator=(const WakeGuard&) = delete;
        ~WakeGuard();

    private:
        detail::AbortChannel* channel_;
    };
    [[nodiscard]] WakeGuard wake_with(std::function<void()> wake);

private:
    std::shared_ptr<detail::AbortChannel> channel_;
};

// Stops a run when the application ends, whatever phase it is in and even after its chat's
// entry was replaced. Holds the signal weakly.
class RunStopper {
public:
    explicit RunStopper(const std::shared_ptr<detail::AbortChannel>& channel) : channel_(channel) {}

    void stop() const;
    // Whether the run task has released its receiver (or the signal is gone).
    bool finished() const;

private:
    std::weak_ptr<detail::AbortChannel> channel_;
};

struct AbortSignal {
    AbortSender sender;
    AbortReceiver receiver;
    RunStopper stopper;
};

AbortSignal make_abort_signal();

} // namespace kestrune::kragent
