#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"
#include "terminal/environment.hpp"
#include "terminal/input_line.hpp"
#include "terminal/session_id.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrune::terminal {

class TerminalSession;

// The terminal sessions, by session id, and the session counter.
//
// The map has one lock, held only to find, store or remove a session and for renames and
// resizes. Input is written by each session's own writer, outside it, so a shell that stops
// reading its input holds back only that session's later input, never the commands of other
// sessions.
class TerminalState {
public:
    TerminalState();
    explicit TerminalState(EnvironmentSources sources);
    ~TerminalState();
    TerminalState(const TerminalState&) = delete;
    TerminalState& operator=(const TerminalState&) = delete;

    // Starts a shell on a new terminal of 24 rows by 80 columns, with its output sent to the
    // page as `terminal:data`; answers the new session's id.
    aerie::Result<SessionId> create_session(const aerie::ApplicationHandle& app,
                                            const std::optional<std::string>& cwd);
    // Kills the shell and releases its session; answers whether there was one.
    bool kill_session(std::string_view id);
    aerie::Status rename_session(std::string_view id, std::string name);
    // Where input calls wait, in the order they were received, to be run one at a time.
    InputLine& input_line() { return input_line_; }
    // Posts `data` to the session's writer, which answers the call once it is written; a call
    // for no session is answered at once. Never waits for a write.
    void send_input(std::string_view id, std::string data, aerie::Resolver resolver);
    aerie::Status resize(std::string_view id, std::uint16_t cols, std::uint16_t rows);

    // The session's display name, for inspection.
    std::optional<std::string> session_name(std::string_view id) const;

    // Ends every session; sessions created after this are ended at once.
    void shutdown();

private:
    std::shared_ptr<TerminalSession> find_locked(std::string_view id) const;

    const EnvironmentSources sources_;
    mutable std::mutex sessions_mutex_;
    std::unordered_map<SessionId, std::shared_ptr<TerminalSession>> sessions_;
    bool shut_down_ = false;
    std::atomic<std::uint64_t> session_counter_{0};
    InputLine input_line_;
};

} // namespace kestrune::terminal
