#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/result.hpp"
#include "platform/pty.hpp"
#include "terminal/session_id.hpp"

#include <thread>

namespace kestrune::terminal {

// Carries one session's output to the page as `terminal:data` events on two threads of its
// own: a read loop that only reads the terminal, and a batcher that gathers what it reads and
// emits a batch after 4 ms without output, once 32,768 bytes are held, and once more when the
// output ends. Both threads end when the output ends (the master hangs up or every holder of
// the terminal has closed it); the forwarder is released only after that, joining them.
class OutputForwarder {
public:
    // Fails with the system's text when the thread cannot be started.
    static aerie::Result<OutputForwarder> start(aerie::ApplicationHandle app, SessionId session,
                                                platform::PtyReader reader);

    OutputForwarder(OutputForwarder&&) noexcept = default;
    OutputForwarder& operator=(OutputForwarder&&) = delete;
    ~OutputForwarder();

private:
    explicit OutputForwarder(std::thread batcher) : batcher_(std::move(batcher)) {}

    std::thread batcher_;
};

} // namespace kestrune::terminal
