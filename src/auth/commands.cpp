#include "auth/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::auth {

void auth_get_tokens(aerie::CommandInvocation call) {
    aerie::reject(call, "auth_get_tokens is not available in this build");
}

void auth_set_tokens(aerie::CommandInvocation call) {
    aerie::reject(call, "auth_set_tokens is not available in this build");
}

void auth_clear_tokens(aerie::CommandInvocation call) {
    aerie::reject(call, "auth_clear_tokens is not available in this build");
}

void gateway_get_key(aerie::CommandInvocation call) {
    aerie::reject(call, "gateway_get_key is not available in this build");
}

void gateway_set_key(aerie::CommandInvocation call) {
    aerie::reject(call, "gateway_set_key is not available in this build");
}

void gateway_clear_key(aerie::CommandInvocation call) {
    aerie::reject(call, "gateway_clear_key is not available in this build");
}

void gateway_get_port(aerie::CommandInvocation call) {
    aerie::reject(call, "gateway_get_port is not available in this build");
}

void gateway_set_port(aerie::CommandInvocation call) {
    aerie::reject(call, "gateway_set_port is not available in this build");
}

} // namespace kestrune::auth
