#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestrune::terminal {

// Lets the writers of one session's input go one at a time, in the order they took their
// turns, without holding any other lock while a turn waits or writes. Every number taken must
// be used for one `Turn`, or the later turns wait forever.
class InputTurns {
public:
    // Holds the turn from the moment every earlier turn has ended until its release.
    class Turn {
    public:
        Turn(InputTurns& turns, std::uint64_t number) : turns_(turns) {
            std::unique_lock lock(turns_.mutex_);
            turns_.changed_.wait(lock, [&] { return turns_.serving_ == number; });
        }
        ~Turn() {
            std::lock_guard lock(turns_.mutex_);
            ++turns_.serving_;
            turns_.changed_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        InputTurns& turns_;
    };

    std::uint64_t take() {
        std::lock_guard lock(mutex_);
        return next_++;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

} // namespace kestrune::terminal
