#pragma once

#include "framework/core/invocation.hpp"

// The page's commands for agent runs. Each runs as a task of its own and answers its call once.
namespace kestrune::kragent {

void kragent_run_request(aerie::CommandInvocation call);
void kragent_abort_run(aerie::CommandInvocation call);

} // namespace kestrune::kragent
