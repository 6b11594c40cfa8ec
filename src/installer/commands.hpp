#pragma once

#include "framework/core/invocation.hpp"

// The page's commands for install commands, log and diagnostics. Each runs as a task of its own and
// answers its call once.
namespace kestrune::installer {

void installer_check_command(aerie::CommandInvocation call);
void installer_run_install(aerie::CommandInvocation call);
void installer_write_log(aerie::CommandInvocation call);
void installer_get_diagnostics(aerie::Resolver resolver);

} // namespace kestrune::installer
