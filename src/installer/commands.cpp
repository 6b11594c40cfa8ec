/*
 * Binds the page's installer commands to the task pool. The commands that take an argument read it
 * on the calling thread and reject the call when it cannot be read. Otherwise they spawn a task
 * that does the slow work and answers through the call's resolver. Diagnostics are answered
 * directly, without a task.
 */
#include "installer/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "installer/command_runner.hpp"
#include "installer/diagnostics.hpp"
#include "installer/install_log.hpp"

namespace kestrune::installer {
namespace {

// Both run commands share this body: the page probes with one and installs with the other.
void answer_with_run(const aerie::CommandInvocation& call, aerie::TaskPool& tasks) {
    auto command = aerie::parse_string_arg(call, "command");
    if (!command)
        return aerie::reject(call, command.error());
    tasks.spawn(
        [command = std::move(*command), resolver = call.resolver] {
            auto run = run_install_command(command);
            aerie::respond_to_invoke(
                resolver, run ? record_answer(std::make_shared<CommandResult>(std::move(*run)))
                              : aerie::invoke_error_from_string(run.error()));
        },
        call.resolver);
}

} // namespace

void installer_check_command(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    answer_with_run(call, tasks);
}

void installer_run_install(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    answer_with_run(call, tasks);
}

void installer_write_log(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto line = aerie::parse_string_arg(call, "line");
    if (!line)
        return aerie::reject(call, line.error());
    tasks.spawn(
        [line = std::move(*line), resolver = call.resolver] {
            aerie::respond_to_invoke(
                resolver, aerie::command_result_bool(append_log_line(install_log_path, line)));
        },
        call.resolver);
}

void installer_get_diagnostics(aerie::Resolver resolver) {
    aerie::respond_to_invoke(resolver, aerie::command_result_json(collect_diagnostics()));
}

} // namespace kestrune::installer
