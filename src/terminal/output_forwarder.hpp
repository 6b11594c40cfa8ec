#pragma once

#include "framework/core/event_flow.hpp"
#include "framework/core/result.hpp"
#include "platform/pty.hpp"
#include "terminal/session_id.hpp"

#include <thread>

namespace kestrune::terminal {

// Carries one session's output to the page as `terminal:data` events of a flow of its own, on
// two threads of its own: a read loop that only reads the terminal, and a batcher that gathers
// what it reads and emits a batch after 4 ms without output, once 32,768 bytes are held, and
// once more when the output ends. The page paces the flow: while it has not taken what came
// before, the batcher waits to emit, the read loop waits once it has read a little ahead, and
// the terminal's own buffer holds the shell's output, which waits in turn; nothing is dropped
// and the order stays. Both threads end when the output ends (the master hangs up or every
// holder of the terminal has closed it) or once the forwarder is stopped; the forwarder is
// released only after that, joining them.
class OutputForwarder {
public:
    // Fails with the system's text when the thread cannot be started.
    static aerie::Result<OutputForwarder> start(aerie::ApplicationHandle app, SessionId session,
                                                platform::PtyReader reader);

    OutputForwarder(OutputForwarder&&) noexcept = default;
    OutputForwarder& operator=(OutputForwarder&&) = delete;
    ~OutputForwarder();

    // Closes the flow: output not yet emitted, and events that wait to be sent, are dropped,
    // and both threads end once the terminal has hung up.
    void stop();

private:
    OutputForwarder(aerie::EventFlow flow, std::thread batcher)
        : flow_(std::move(flow)), batcher_(std::move(batcher)) {}

    aerie::EventFlow flow_;
    std::thread batcher_;
};

} // namespace kestrune::terminal
