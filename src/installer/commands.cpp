#include "installer/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "installer/command_runner.hpp"
#include "installer/diagnostics.hpp"
#include "installer/install_log.hpp"

namespace kestrune::installer {
namespace {

// Both run commands share this body: the page probes with one and installs with the other.
void answer_with_run(const aerie::CommandInvocation& call) {
    auto command = aerie::parse_string_arg(call, "command");
    if (!command)
        return aerie::reject(call, command.error());
    auto run = run_install_command(*command);
    if (!run)
        return aerie::reject(call, run.error());
    aerie::respond_to_invoke(call.resolver, aerie::command_result_json(to_json(*run)));
}

} // namespace

void installer_check_command(aerie::CommandInvocation call) {
    answer_with_run(call);
}

void installer_run_install(aerie::CommandInvocation call) {
    answer_with_run(call);
}

void installer_write_log(aerie::CommandInvocation call) {
    auto line = aerie::parse_string_arg(call, "line");
    if (!line)
        return aerie::reject(call, line.error());
    aerie::respond_to_invoke(call.resolver,
                             aerie::command_result_bool(append_log_line(install_log_path, *line)));
}

void installer_get_diagnostics(aerie::Resolver resolver) {
    aerie::respond_to_invoke(resolver, aerie::command_result_json(collect_diagnostics()));
}

} // namespace kestrune::installer
