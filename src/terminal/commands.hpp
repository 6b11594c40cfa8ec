#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/task_pool.hpp"

// The page's commands for terminal sessions. Each reads its arguments as the call is received
// and refuses bad ones at once; its work runs as a task of its own and answers the call once.
namespace kestrune::terminal {

void terminal_create_session(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void terminal_kill_session(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void terminal_rename_session(aerie::CommandInvocation call, aerie::TaskPool& tasks);
// Puts the call in the line of input calls as it is received, on the thread that receives
// calls; a task takes the calls from the line in order, reads their arguments and posts their
// input to the session's writer. Input thus reaches each session in the order its calls were
// received, and no task waits for a write.
void receive_terminal_send_input(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void terminal_resize(aerie::CommandInvocation call, aerie::TaskPool& tasks);

} // namespace kestrune::terminal
