#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/task_pool.hpp"

// The page's commands for agent runs. Each reads its arguments as the call is received and
// refuses bad ones at once; its work runs as a task of its own and answers the call once.
namespace kestrune::kragent {

void kragent_run_request(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void kragent_abort_run(aerie::CommandInvocation call, aerie::TaskPool& tasks);

} // namespace kestrune::kragent
