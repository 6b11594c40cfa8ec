#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/result.hpp"
#include "terminal/environment.hpp"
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
// resizes. Input is written outside it, so a shell that stops reading its input holds back
// only that session's later input, never the commands of other sessions.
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
    aerie::Status send_input(std::string_view id, std::string_view data);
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
};

} // namespace kestrune::terminal
