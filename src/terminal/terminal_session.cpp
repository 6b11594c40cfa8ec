/*
 * Holds one shell with its terminal master, input writer, child process and output forwarder,
 * keeps a name behind a mutex, and ends them all together.
 */
#include "terminal/terminal_session.hpp"

namespace kestrune::terminal {

TerminalSession::TerminalSession(platform::PtyMaster master, InputWriter input,
                                 platform::PtyChild child, std::string name)
    : name_(std::move(name)), child_(std::move(child)), input_(std::move(input)),
      master_(std::move(master)) {}

// On failure the session stays without a forwarder, and end still works.
aerie::Status TerminalSession::start_output(aerie::ApplicationHandle app, SessionId id,
                                            platform::PtyReader reader) {
    auto forwarder = OutputForwarder::start(std::move(app), std::move(id), std::move(reader));
    if (!forwarder)
        return std::move(forwarder).take_error();
    output_.emplace(std::move(*forwarder));
    return aerie::success();
}

void TerminalSession::rename(std::string name) {
    std::lock_guard lock(name_mutex_);
    name_ = std::move(name);
}

std::string TerminalSession::name() const {
    std::lock_guard lock(name_mutex_);
    return name_;
}

void TerminalSession::resize(platform::PtySize size) {
    (void)master_.resize(size);
}

// Closing the flow first drops unsent output instead of emitting it while the shell dies. Hanging
// up last ends the read loop and fails input writes still waiting.
void TerminalSession::end() {
    if (output_)
        output_->stop();
    (void)child_.terminate();
    master_.hang_up();
}

} // namespace kestrune::terminal
