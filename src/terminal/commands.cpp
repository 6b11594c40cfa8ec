#include "terminal/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::terminal {

void terminal_create_session(aerie::CommandInvocation call) {
    aerie::reject(call, "terminal_create_session is not available in this build");
}

void terminal_kill_session(aerie::CommandInvocation call) {
    aerie::reject(call, "terminal_kill_session is not available in this build");
}

void terminal_rename_session(aerie::CommandInvocation call) {
    aerie::reject(call, "terminal_rename_session is not available in this build");
}

void terminal_send_input(aerie::CommandInvocation call) {
    aerie::reject(call, "terminal_send_input is not available in this build");
}

void terminal_resize(aerie::CommandInvocation call) {
    aerie::reject(call, "terminal_resize is not available in this build");
}

} // namespace kestrune::terminal
