#include "terminal/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "terminal/terminal_state.hpp"

namespace kestrune::terminal {

void terminal_create_session(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    auto& state = aerie::state_lookup<TerminalState>(call);
    auto cwd = aerie::parse_optional_arg(call, "cwd");
    if (!cwd)
        return aerie::reject(call, cwd.error());
    aerie::respond_to_invoke(call.resolver,
                             aerie::command_result_string(state.create_session(app, *cwd)));
}

void terminal_kill_session(aerie::CommandInvocation call) {
    auto& state = aerie::state_lookup<TerminalState>(call);
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    aerie::respond_to_invoke(call.resolver, aerie::command_result_bool(state.kill_session(*id)));
}

void terminal_rename_session(aerie::CommandInvocation call) {
    auto& state = aerie::state_lookup<TerminalState>(call);
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    auto name = aerie::parse_string_arg(call, "name");
    if (!name)
        return aerie::reject(call, name.error());
    auto renamed = state.rename_session(*id, std::move(*name));
    aerie::respond_to_invoke(call.resolver,
                             aerie::command_result_bool(renamed ? aerie::Result<bool>(true)
                                                                : std::move(renamed).take_error()));
}

void receive_terminal_send_input(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto& line = aerie::state_lookup<TerminalState>(call).input_line();
    aerie::Resolver resolver = call.resolver;
    line.join(
        [call = std::move(call)]() mutable {
            auto& state = aerie::state_lookup<TerminalState>(call);
            auto id = aerie::parse_string_arg(call, "sessionId");
            if (!id)
                return aerie::reject(call, id.error());
            auto data = aerie::parse_string_arg(call, "data");
            if (!data)
                return aerie::reject(call, data.error());
            state.send_input(*id, std::move(*data), std::move(call.resolver));
        },
        std::move(resolver), tasks);
}

void terminal_resize(aerie::CommandInvocation call) {
    auto& state = aerie::state_lookup<TerminalState>(call);
    auto id = aerie::parse_string_arg(call, "sessionId");
    if (!id)
        return aerie::reject(call, id.error());
    auto cols = aerie::parse_u16_arg(call, "cols");
    if (!cols)
        return aerie::reject(call, cols.error());
    auto rows = aerie::parse_u16_arg(call, "rows");
    if (!rows)
        return aerie::reject(call, rows.error());
    aerie::respond_to_invoke(call.resolver,
                             aerie::command_result_unit(state.resize(*id, *cols, *rows)));
}

} // namespace kestrune::terminal
