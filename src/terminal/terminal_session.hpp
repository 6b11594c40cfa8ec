#pragma once

#include "framework/core/result.hpp"
#include "platform/pty.hpp"
#include "terminal/input_writer.hpp"
#include "terminal/output_forwarder.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace kestrune::terminal {

// One shell on its terminal. Releasing a session releases, in this order, the master (which
// ends the output and fails the input still waiting), the input writer, the child (killed if
// it still runs, and reaped) and the name, and then joins the output threads.
class TerminalSession {
public:
    TerminalSession(platform::PtyMaster master, InputWriter input, platform::PtyChild child,
                    std::string name);

    // Starts carrying the output to the page; fails with the system's text.
    aerie::Status start_output(aerie::ApplicationHandle app, SessionId id,
                               platform::PtyReader reader);

    void rename(std::string name);
    std::string name() const;

    // Where the session's input is posted, to be written in the order posted.
    InputWriter::Inbox input() const { return input_.inbox(); }

    void resize(platform::PtySize size);

    // Drops the output not yet sent, kills the shell and hangs up the terminal, which ends the
    // output and fails any write still waiting.
    void end();

private:
    std::optional<OutputForwarder> output_;
    mutable std::mutex name_mutex_;
    std::string name_;
    platform::PtyChild child_;
    InputWriter input_;
    platform::PtyMaster master_;
};

} // namespace kestrune::terminal
