/*
 * Turns the page's run and abort calls into work on the agent state. Arguments are read and
 * checked on the calling side. Each call that passes spawns a task that asks KragentState to start
 * or abort a run, then answers through the call's resolver. A refused call never reaches the task
 * pool.
 */
#include "kragent/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/core/duplicate_members.hpp"
#include "kragent/kragent_state.hpp"

namespace kestrune::kragent {

void kragent_run_request(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto data = aerie::take_json_arg(call, "data");
    if (!data)
        return aerie::reject(call, data.error());
    // The duplicate check needs the raw payload text; when the message carries none, only the
    // parsed value is read.
    if (call.message.payload_text)
        if (auto twice = aerie::first_duplicate_member(*call.message.payload_text, "data",
                                                       run_payload_members))
            return aerie::reject(call,
                                 aerie::invalid_args_text(call.message.command, "data",
                                                          "duplicate field `" + *twice + "`"));
    auto request = read_run_request(std::move(*data));
    if (!request)
        return aerie::reject(
            call, aerie::invalid_args_text(call.message.command, "data", request.error()));
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), request = std::move(*request),
         resolver = call.resolver]() mutable {
            app.state<KragentState>().start_run(app, std::move(request));
            aerie::respond_to_invoke(resolver, aerie::command_result_unit(aerie::success()));
        },
        call.resolver);
}

void kragent_abort_run(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto chat_id = aerie::parse_string_arg(call, "chatId");
    if (!chat_id)
        return aerie::reject(call, chat_id.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), chat_id = std::move(*chat_id),
         resolver = call.resolver] {
            // False when the chat has no registered run, and the page gets that boolean as its
            // answer.
            bool aborted = app.state<KragentState>().abort_run(chat_id);
            aerie::respond_to_invoke(resolver, aerie::command_result_bool(aborted));
        },
        call.resolver);
}

} // namespace kestrune::kragent
