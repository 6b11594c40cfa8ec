#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/task_pool.hpp"

// The page's commands for sign-in tokens and gateway settings. Each runs as a task of its own and
// answers its call once; a command with arguments reads them as the call is received and refuses
// bad ones at once, before any task.
namespace kestrune::auth {

void auth_get_tokens(aerie::CommandInvocation call);
void auth_set_tokens(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void auth_clear_tokens(aerie::CommandInvocation call);
void gateway_get_key(aerie::CommandInvocation call);
void gateway_set_key(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void gateway_clear_key(aerie::CommandInvocation call);
void gateway_get_port(aerie::CommandInvocation call);
void gateway_set_port(aerie::CommandInvocation call, aerie::TaskPool& tasks);

} // namespace kestrune::auth
