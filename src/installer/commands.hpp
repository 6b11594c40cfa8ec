#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/task_pool.hpp"

// The page's commands for install commands, log and diagnostics. Each runs as a task of its own and
// answers its call once; a command with arguments reads them as the call is received and refuses
// bad ones at once, before any task.
namespace kestrune::installer {

void installer_check_command(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void installer_run_install(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void installer_write_log(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void installer_get_diagnostics(aerie::Resolver resolver);

} // namespace kestrune::installer
