#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"
#include "platform/pty.hpp"

#include <memory>
#include <string>
#include <thread>

namespace kestrune::terminal {

// Writes one session's input on a thread of its own, in the order it is posted, and answers
// each posting's call once its bytes have reached the terminal (null), or with the error of
// the write. Postings that wait while earlier input is written go out together in one write,
// so a burst of keystrokes costs few writes and no thread waits per keystroke.
class InputWriter {
    struct Queue;

public:
    // Where input is posted. It may outlive the writer: what is posted once the writer has
    // ended is answered with the error of a hung-up terminal.
    class Inbox {
    public:
        // Queues `data` behind everything posted before. While more than a bound of input
        // already waits (the shell has stopped reading), the call is refused at once with
        // the text of a write the terminal cannot take now, so memory stays bounded.
        void post(std::string data, aerie::Resolver resolver) const;

    private:
        friend class InputWriter;
        explicit Inbox(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
        std::shared_ptr<Queue> queue_;
    };

    // Fails with the system's text when the thread cannot be started.
    static aerie::Result<InputWriter> start(platform::PtyWriter writer);

    InputWriter(InputWriter&&) noexcept = default;
    InputWriter& operator=(InputWriter&&) = delete;
    // Answers what still waits with the error of a hung-up terminal and joins the thread.
    // A write in progress must be able to end: release the writer after its terminal has hung
    // up, or while the shell reads.
    ~InputWriter();

    Inbox inbox() const { return Inbox(queue_); }

private:
    InputWriter(std::shared_ptr<Queue> queue, std::thread thread)
        : queue_(std::move(queue)), thread_(std::move(thread)) {}

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace kestrune::terminal
