#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrune::terminal {

// Output bytes exactly as one read returned them.
using Chunk = std::vector<char>;

// A first-in first-out channel of chunks from one sender to one receiver, holding a bounded
// number of bytes: a send waits while the bound or more is held, so a sender faster than its
// receiver waits for it. It closes when the sender is released; what was sent before is still
// received, in order.
class ChunkChannel {
    struct Shared {
        explicit Shared(std::size_t bound) : bound(bound) {}
        const std::size_t bound;
        std::mutex mutex;
        std::condition_variable arrived;
        std::condition_variable room;
        std::deque<Chunk> chunks;
        std::size_t held = 0;
        bool sender_open = true;
        bool receiver_open = true;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender() {
            if (!shared_)
                return;
            std::lock_guard lock(shared_->mutex);
            shared_->sender_open = false;
            shared_->arrived.notify_one();
        }

        // Waits for room; answers false when the receiver is gone (also while it waits), and
        // the chunk is dropped then.
        bool send(Chunk chunk) {
            std::unique_lock lock(shared_->mutex);
            shared_->room.wait(
                lock, [&] { return !shared_->receiver_open || shared_->held < shared_->bound; });
            if (!shared_->receiver_open)
                return false;
            shared_->held += chunk.size();
            shared_->chunks.push_back(std::move(chunk));
            shared_->arrived.notify_one();
            return true;
        }

    private:
        std::shared_ptr<Shared> shared_;
    };

    enum class Outcome { chunk, timed_out, closed };

    struct Received {
        Outcome outcome;
        Chunk chunk;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() {
            if (!shared_)
                return;
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_open = false;
            shared_->chunks.clear();
            shared_->held = 0;
            shared_->room.notify_one();
        }

        // Waits for the next chunk or the close.
        Received receive() { return receive_until(std::chrono::steady_clock::time_point::max()); }

        // Waits for the next chunk, the close, or `deadline`.
        Received receive_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(shared_->mutex);
            auto ready = [&] { return !shared_->chunks.empty() || !shared_->sender_open; };
            if (deadline == std::chrono::steady_clock::time_point::max())
                shared_->arrived.wait(lock, ready);
            else if (!shared_->arrived.wait_until(lock, deadline, ready))
                return {Outcome::timed_out, {}};
            if (shared_->chunks.empty())
                return {Outcome::closed, {}};
            Chunk chunk = std::move(shared_->chunks.front());
            shared_->chunks.pop_front();
            shared_->held -= chunk.size();
            shared_->room.notify_one();
            return {Outcome::chunk, std::move(chunk)};
        }

    private:
        std::shared_ptr<Shared> shared_;
    };

    // A channel that holds fewer than `bound` bytes before a send waits (a chunk that arrives
    // below the bound is taken whole).
    static std::pair<Sender, Receiver> open(std::size_t bound) {
        auto shared = std::make_shared<Shared>(bound);
        return {Sender(shared), Receiver(shared)};
    }
};

} // namespace kestrune::terminal
