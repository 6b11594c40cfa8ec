#pragma once

#include "framework/core/result.hpp"
#include "platform/pty.hpp"
#include "terminal/input_turns.hpp"
#include "terminal/output_forwarder.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::terminal {

// One shell on its terminal. Releasing a session releases, in this order, the master (which
// ends the output), the writer, the child (killed if it still runs, and reaped) and the name,
// and then joins the output threads.
class TerminalSession {
public:
    TerminalSession(platform::PtyMaster master, platform::PtyWriter writer,
                    platform::PtyChild child, std::string name);

    // Starts carrying the output to the page; fails with the system's text.
    aerie::Status start_output(aerie::ApplicationHandle app, SessionId id,
                               platform::PtyReader reader);

    void rename(std::string name);
    std::string name() const;

    // Input is written in the order of the turns taken; a turn's write may block while the
    // shell takes no input, and then holds back only later input of this session.
    std::uint64_t take_input_turn() { return input_turns_.take(); }
    aerie::Status write_input(std::uint64_t turn, std::string_view data);

    void resize(platform::PtySize size);

    // Kills the shell and hangs up the terminal, which ends the output and fails any write
    // still waiting.
    void end();

private:
    std::optional<OutputForwarder> output_;
    mutable std::mutex name_mutex_;
    std::string name_;
    platform::PtyChild child_;
    InputTurns input_turns_;
    platform::PtyWriter writer_;
    platform::PtyMaster master_;
};

} // namespace kestrune::terminal
