/*
 * Counts one flow's outstanding bytes under a single mutex. share adds the bytes and returns a
 * FlowShare that keeps the account alive. Releasing that share, by destruction or by
 * move-assigning over it, subtracts the bytes and wakes an emitter blocked in wait_for_room once
 * the total falls below the bound.
 */
#include "framework/core/flow_account.hpp"

#include <utility>

namespace aerie {

FlowShare::FlowShare(std::shared_ptr<FlowAccount> account, std::size_t bytes)
    : account_(std::move(account)), bytes_(bytes) {}

FlowShare::FlowShare(FlowShare&& other) noexcept
    : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0)) {}

FlowShare& FlowShare::operator=(FlowShare&& other) noexcept {
    if (this != &other) {
        give_back();
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

FlowShare::~FlowShare() {
    give_back();
}

bool FlowShare::flow_closed() const {
    return account_ && account_->closed();
}

void FlowShare::give_back() {
    if (account_)
        account_->give_back(bytes_);
    account_.reset();
    bytes_ = 0;
}

FlowShare FlowAccount::share(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        outstanding_ += bytes;
    }
    return FlowShare(shared_from_this(), bytes);
}

bool FlowAccount::wait_for_room() {
    std::unique_lock lock(mutex_);
    // Sleeps until close or until releases bring the count under the bound; with bound 4096 and
    // 5000 outstanding, it waits for at least 905 bytes to come back.
    room_.wait(lock, [&] { return closed() || outstanding_ < bound_; });
    return !closed();
}

void FlowAccount::close() {
    std::lock_guard lock(mutex_);
    closed_.store(true, std::memory_order_release);
    room_.notify_all();
}

std::size_t FlowAccount::outstanding() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

void FlowAccount::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    outstanding_ -= bytes;
    if (outstanding_ < bound_)
        room_.notify_all();
}

} // namespace aerie
