#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/task_pool.hpp"

// The page's commands for listening ports. Each answers its call once. A command with
// arguments reads them as the call is received and refuses bad ones at once; its work runs
// as a task of its own.
namespace kestrune::ports {

void ports_list(aerie::Resolver resolver);
void ports_stop(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void ports_open_external(aerie::CommandInvocation call, aerie::TaskPool& tasks);

} // namespace kestrune::ports
