#include "terminal/terminal_session.hpp"

namespace kestrune::terminal {

TerminalSession::TerminalSession(platform::PtyMaster master, platform::PtyWriter writer,
                                 platform::PtyChild child, std::string name)
    : name_(std::move(name)), child_(std::move(child)), writer_(std::move(writer)),
      master_(std::move(master)) {}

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

aerie::Status TerminalSession::write_input(std::uint64_t turn, std::string_view data) {
    InputTurns::Turn held(input_turns_, turn);
    return writer_.write_all(data);
}

void TerminalSession::resize(platform::PtySize size) {
    (void)master_.resize(size);
}

void TerminalSession::end() {
    (void)child_.terminate();
    master_.hang_up();
}

} // namespace kestrune::terminal
