/*
 * Terminal session commands: each reads and checks its arguments on the receiving thread, then a
 * spawned task finds the shared TerminalState through the app handle and answers through the
 * call's resolver. Input works differently: its calls join the state's input line as received, and
 * their arguments are read only when the line reaches them, so order is kept.
 */
#include "terminal/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "terminal/terminal_state.hpp"

namespace kestrune::terminal {

void terminal_create_session(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto cwd = aerie::parse_optional_arg(call, "cwd");
    if (!cwd)
        return aerie::reject(call, cwd.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), cwd = std::move(*cwd),
         resolver = call.resolver] {
            // The session id returned by create_session becomes the string answer.
            auto& state = app.state<TerminalState>();
            aerie::respond_to_invoke(resolver,
                                     aerie::command_result_string(state.create_session(app, cwd)));
        },
        call.resolver);
}

void terminal_kill_session(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), id = std::move(*id), resolver = call.resolver] {
            auto& state = app.state<TerminalState>();
            aerie::respond_to_invoke(resolver, aerie::command_result_bool(state.kill_session(id)));
        },
        call.resolver);
}

void terminal_rename_session(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    // The id is checked before the name, so a call bad in both is refused for its id.
    auto name = aerie::parse_string_arg(call, "name");
    if (!name)
        return aerie::reject(call, name.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), id = std::move(*id), name = std::move(*name),
         resolver = call.resolver]() mutable {
            // The lambda is mutable so the captured name can be moved into rename_session; a
            // failed rename answers with its error instead of false.
            auto renamed = app.state<TerminalState>().rename_session(id, std::move(name));
            aerie::respond_to_invoke(
                resolver, aerie::command_result_bool(renamed ? aerie::Result<bool>(true)
                                                             : std::move(renamed).take_error()));
        },
        call.resolver);
}

void receive_terminal_send_input(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto& line = aerie::state_lookup<TerminalState>(call).input_line();
    // The resolver is copied before the call is moved into the job, since join takes it as a
    // separate argument.
    aerie::Resolver resolver = call.resolver;
    line.join(
        [call = std::move(call)]() mutable {
            // Arguments are read only when the line reaches this call, so a bad call is refused in
            // its own place in the order.
            auto& state = aerie::state_lookup<TerminalState>(call);
            auto id = aerie::parse_string_arg(call, "sessionId");
            if (!id)
                return aerie::reject(call, id.error());
            auto data = aerie::parse_string_arg(call, "data");
            if (!data)
                return aerie::reject(call, data.error());
            // send_input takes over the resolver and answers the call itself.
            state.send_input(*id, std::move(*data), std::move(call.resolver));
        },
        std::move(resolver), tasks);
}

void terminal_resize(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    // A value parse_u16_arg refuses for cols or rows is refused before any task runs.
    auto cols = aerie::parse_u16_arg(call, "cols");
    if (!cols)
        return aerie::reject(call, cols.error());
    auto rows = aerie::parse_u16_arg(call, "rows");
    if (!rows)
        return aerie::reject(call, rows.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), id = std::move(*id), cols = *cols, rows = *rows,
         resolver = call.resolver] {
            auto& state = app.state<TerminalState>();
            aerie::respond_to_invoke(resolver,
                                     aerie::command_result_unit(state.resize(id, cols, rows)));
        },
        call.resolver);
}

} // namespace kestrune::terminal
