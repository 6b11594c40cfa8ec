/*
 * Implements the channel shared by one run's sender, receiver and stopper: a set of flags under
 * one mutex, reached through shared pointers or, for the stopper, a weak one. Every change made
 * through update is applied under the lock, and then the receiver's wake callback is called while
 * the lock is still held. The receiver's destructor clears receiver_alive and wake, so later
 * aborts are ignored and the stopper reports the run finished.
 */
#include "kragent/abort_signal.hpp"

namespace kestrune::kragent {

namespace detail {

struct AbortChannel {
    // Runs `change` under the lock and then wakes the receiver, if one is waiting.
    template <class Change> void update(Change change) {
        std::lock_guard lock(mutex);
        change();
        // wake runs with the mutex held, so it must not reach back into the channel, which would
        // lock the same mutex again.
        if (wake)
            wake();
    }

    mutable std::mutex mutex;
    bool aborted = false;
    bool closed = false;
    bool stopped = false;
    bool receiver_alive = true;
    std::function<void()> wake;
};

} // namespace detail

AbortSignal make_abort_signal() {
    auto channel = std::make_shared<detail::AbortChannel>();
    return AbortSignal{AbortSender(channel), AbortReceiver(channel), RunStopper(channel)};
}

AbortSender::AbortSender(std::shared_ptr<detail::AbortChannel> channel)
    : channel_(std::move(channel)) {}

AbortSender& AbortSender::operator=(AbortSender&& other) noexcept {
    if (this != &other) {
        // The old signal is closed before the new one is taken, so its receiver sees closed
        // instead of staying pending forever.
        close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

AbortSender::~AbortSender() {
    close();
}

void AbortSender::abort() {
    if (!channel_)
        return;
    channel_->update([&] {
        if (channel_->receiver_alive)
            channel_->aborted = true;
    });
}

void AbortSender::close() {
    if (!channel_)
        return;
    channel_->update([&] { channel_->closed = true; });
    // After the reset a second close, from the destructor, does nothing; a moved-from sender has
    // no channel either.
    channel_.reset();
}

AbortReceiver::AbortReceiver(std::shared_ptr<detail::AbortChannel> channel)
    : channel_(std::move(channel)) {}

AbortReceiver::~AbortReceiver() {
    if (!channel_)
        return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    channel_->wake = nullptr;
}

AbortState AbortReceiver::state() const {
    std::lock_guard lock(channel_->mutex);
    if (channel_->aborted)
        return AbortState::aborted;
    // aborted is checked first, so an abort followed by the sender's release still reads as
    // aborted.
    return channel_->closed ? AbortState::closed : AbortState::pending;
}

bool AbortReceiver::stopped() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->stopped;
}

AbortReceiver::WakeGuard AbortReceiver::wake_with(std::function<void()> wake) {
    std::lock_guard lock(channel_->mutex);
    channel_->wake = std::move(wake);
    return WakeGuard(channel_.get());
}

AbortReceiver::WakeGuard::~WakeGuard() {
    std::lock_guard lock(channel_->mutex);
    channel_->wake = nullptr;
}

void RunStopper::stop() const {
    if (auto channel = channel_.lock())
        channel->update([&] { channel->stopped = true; });
}

bool RunStopper::finished() const {
    auto channel = channel_.lock();
    // If the channel is gone, every sender and receiver has been released, so the run counts as
    // finished.
    if (!channel)
        return true;
    std::lock_guard lock(channel->mutex);
    return !channel->receiver_alive;
}

} // namespace kestrune::kragent
