#include "installer/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::installer {

void installer_check_command(aerie::CommandInvocation call) {
    aerie::reject(call, "installer_check_command is not available in this build");
}

void installer_run_install(aerie::CommandInvocation call) {
    aerie::reject(call, "installer_run_install is not available in this build");
}

void installer_write_log(aerie::CommandInvocation call) {
    aerie::reject(call, "installer_write_log is not available in this build");
}

void installer_get_diagnostics(aerie::Resolver resolver) {
    aerie::respond_to_invoke(resolver,
                             aerie::invoke_error_from_string(
                                 "installer_get_diagnostics is not available in this build"));
}

} // namespace kestrune::installer
