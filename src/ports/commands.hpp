#pragma once

#include "framework/core/invocation.hpp"

// The page's commands for listening ports. Each runs as a task of its own and answers its call
// once.
namespace kestrune::ports {

void ports_list(aerie::Resolver resolver);
void ports_stop(aerie::CommandInvocation call);
void ports_open_external(aerie::CommandInvocation call);

} // namespace kestrune::ports
