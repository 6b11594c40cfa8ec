#include "kragent/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::kragent {

void kragent_run_request(aerie::CommandInvocation call) {
    aerie::reject(call, "kragent_run_request is not available in this build");
}

void kragent_abort_run(aerie::CommandInvocation call) {
    aerie::reject(call, "kragent_abort_run is not available in this build");
}

} // namespace kestrune::kragent
