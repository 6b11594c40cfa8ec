#include "ports/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::ports {

void ports_list(aerie::Resolver resolver) {
    aerie::respond_to_invoke(
        resolver, aerie::invoke_error_from_string("ports_list is not available in this build"));
}

void ports_stop(aerie::CommandInvocation call) {
    aerie::reject(call, "ports_stop is not available in this build");
}

void ports_open_external(aerie::CommandInvocation call) {
    aerie::reject(call, "ports_open_external is not available in this build");
}

} // namespace kestrune::ports
