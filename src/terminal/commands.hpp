#pragma once

#include "framework/core/invocation.hpp"

// The page's commands for terminal sessions. Each runs as a task of its own and answers its call
// once.
namespace kestrune::terminal {

void terminal_create_session(aerie::CommandInvocation call);
void terminal_kill_session(aerie::CommandInvocation call);
void terminal_rename_session(aerie::CommandInvocation call);
void terminal_send_input(aerie::CommandInvocation call);
void terminal_resize(aerie::CommandInvocation call);

} // namespace kestrune::terminal
