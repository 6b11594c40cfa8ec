/*
 * Keeps the map of live terminal sessions and runs each command on it under one mutex.
 * create_session opens a pseudo-terminal, spawns the shell, wires up its reader and writer, and
 * starts its output; only then does it store the session under a fresh id, and the other calls
 * look a session up by that id. Sessions leave the map under the lock, but they are released only
 * after the lock is let go. Once shutdown has set shut_down_, create_session refuses to store any
 * new session.
 */
#include "terminal/terminal_state.hpp"

#include "framework/core/command_results.hpp"
#include "platform/pty.hpp"
#include "terminal/shell_command.hpp"
#include "terminal/terminal_session.hpp"

#include <optional>
#include <vector>

namespace kestrune::terminal {
namespace {

// Joins the step and the cause: failed("Failed to open PTY", "busy") gives "Failed to open PTY:
// busy".
aerie::Error failed(std::string_view step, const std::string& cause) {
    return aerie::error(std::string(step) + ": " + cause);
}

// For id "session-3" this gives the text "Session session-3 not found".
aerie::Error not_found(std::string_view id) {
    return aerie::error("Session " + std::string(id) + " not found");
}

} // namespace

// Delegates with default-built environment sources.
TerminalState::TerminalState() : TerminalState(EnvironmentSources{}) {}

TerminalState::TerminalState(EnvironmentSources sources) : sources_(std::move(sources)) {}

// Ends any sessions still stored, so none outlives the state.
TerminalState::~TerminalState() {
    shutdown();
}

aerie::Result<SessionId> TerminalState::create_session(const aerie::ApplicationHandle& app,
                                                       const std::optional<std::string>& cwd) {
    auto pair = platform::open_pty_pair(platform::PtySize{24, 80});
    if (!pair)
        return failed("Failed to open PTY", pair.error());

    ShellCommand command;
    command.environment = build_base_environment(sources_);
    command.working_folder = choose_working_folder(cwd);
    complete_environment(command.environment);

    auto child = pair->slave.start_process(shell_program(command));
    if (!child)
        return failed("Failed to spawn shell", child.error());

    // fetch_add answers the value before the increment, so concurrent creates each get their own
    // number without taking the lock. The first session gets id "session-0" and display name
    // "shell-1". A creation that fails after this step still uses up its number.
    std::uint64_t n = session_counter_.fetch_add(1);
    SessionId id = "session-" + std::to_string(n);

    auto reader = pair->master.open_reader();
    if (!reader)
        return failed("Failed to clone PTY reader", reader.error());
    auto writer = pair->master.claim_writer();
    if (!writer)
        return failed("Failed to take PTY writer", writer.error());
    auto input = InputWriter::start(std::move(*writer));
    if (!input)
        return failed("Failed to take PTY writer", input.error());

    auto session =
        std::make_shared<TerminalSession>(std::move(pair->master), std::move(*input),
                                          std::move(*child), "shell-" + std::to_string(n + 1));
    // The output threads start before the session is stored, so a failure to start them
    // leaves the map as it was; the shell ends with the session.
    if (auto started = session->start_output(app, id, std::move(*reader)); !started)
        return failed("Failed to start PTY reader", started.error());

    // This is the same lock that shutdown takes, so a session is either stored before shutdown
    // ends every stored one or refused here. A refused session is destroyed after the lock is
    // released, because it was declared before the lock.
    std::lock_guard lock(sessions_mutex_);
    if (shut_down_)
        return failed("Failed to spawn shell", "the application is shutting down");
    sessions_[id] = std::move(session);
    return id;
}

bool TerminalState::kill_session(std::string_view id) {
    std::shared_ptr<TerminalSession> session;
    {
        std::lock_guard lock(sessions_mutex_);
        auto found = sessions_.find(SessionId(id));
        if (found == sessions_.end())
            return false;
        // Moves the map's reference out, so the erase below does not release the session while the
        // lock is held.
        session = std::move(found->second);
        sessions_.erase(found);
    }
    // Outside the lock: the other sessions' commands never wait for this one to end.
    session->end();
    // Drops this reference here, outside the lock. The session is freed now unless another holder
    // still has it.
    session.reset();
    return true;
}

aerie::Status TerminalState::rename_session(std::string_view id, std::string name) {
    std::lock_guard lock(sessions_mutex_);
    auto session = find_locked(id);
    if (!session)
        return not_found(id);
    session->rename(std::move(name));
    return aerie::success();
}

void TerminalState::send_input(std::string_view id, std::string data, aerie::Resolver resolver) {
    // Only the inbox leaves the lock: a kill that follows the answer must release the session
    // itself, not leave that to this thread.
    std::optional<InputWriter::Inbox> input;
    {
        std::lock_guard lock(sessions_mutex_);
        if (auto session = find_locked(id))
            input = session->input();
    }
    if (!input)
        return aerie::respond_to_invoke(resolver, aerie::command_result_unit(not_found(id)));
    input->post(std::move(data), std::move(resolver));
}

aerie::Status TerminalState::resize(std::string_view id, std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(sessions_mutex_);
    auto session = find_locked(id);
    if (!session)
        return not_found(id);
    // The arguments come in as cols, rows, but PtySize takes rows first, as the {24, 80} in
    // create_session shows.
    session->resize(platform::PtySize{rows, cols});
    return aerie::success();
}

std::optional<std::string> TerminalState::session_name(std::string_view id) const {
    std::lock_guard lock(sessions_mutex_);
    auto session = find_locked(id);
    if (!session)
        return std::nullopt;
    return session->name();
}

void TerminalState::shutdown() {
    std::vector<std::shared_ptr<TerminalSession>> ending;
    {
        std::lock_guard lock(sessions_mutex_);
        // Set before the sessions are ended, so a create_session that reaches its lock afterwards
        // refuses to store.
        shut_down_ = true;
        for (auto& [id, session] : sessions_) {
            session->end();
            // Moved into ending, which is declared outside the locked block, so the sessions are
            // released only when the function returns, after the mutex is unlocked.
            ending.push_back(std::move(session));
        }
        sessions_.clear();
    }
}

// Callers must hold sessions_mutex_. Answers a shared reference to the session, or nullptr when
// the id is not stored.
std::shared_ptr<TerminalSession> TerminalState::find_locked(std::string_view id) const {
    auto found = sessions_.find(SessionId(id));
    return found == sessions_.end() ? nullptr : found->second;
}

} // namespace kestrune::terminal
