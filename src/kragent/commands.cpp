#include "kragent/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/core/duplicate_members.hpp"
#include "kragent/kragent_state.hpp"

namespace kestrune::kragent {

void kragent_run_request(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    auto& state = aerie::state_lookup<KragentState>(call);
    auto data = aerie::take_json_arg(call, "data");
    if (!data)
        return aerie::reject(call, data.error());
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
    state.start_run(app, std::move(*request));
    aerie::respond_to_invoke(call.resolver, aerie::command_result_unit(aerie::success()));
}

void kragent_abort_run(aerie::CommandInvocation call) {
    auto& state = aerie::state_lookup<KragentState>(call);
    auto chat_id = aerie::parse_string_arg(call, "chatId");
    if (!chat_id)
        return aerie::reject(call, chat_id.error());
    aerie::respond_to_invoke(call.resolver, aerie::command_result_bool(state.abort_run(*chat_id)));
}

} // namespace kestrune::kragent
