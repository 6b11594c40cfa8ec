#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"

#include <optional>
#include <string>

namespace aerie {

// Converters from a command body's outcome to the call's answer. An error text becomes the
// error value, which is the text as a JSON string.
InvokeAnswer command_result_bool(const Result<bool>& outcome);
InvokeAnswer command_result_unit(const Status& outcome);
// A text answer keeps its text as it is: the page receives it as a string.
InvokeAnswer command_result_string(Result<std::string> outcome);
InvokeAnswer command_result_json(const Result<Json>& outcome);
InvokeAnswer command_result_json(const Result<OrderedJson>& outcome);

InvokeAnswer invoke_error_from_string(const std::string& text);

void respond_to_invoke(const Resolver& resolver, InvokeAnswer answer);

// Answers the call with an argument reader's error; the usual early return of a command task.
inline void reject(const CommandInvocation& call, const std::string& text) {
    respond_to_invoke(call.resolver, invoke_error_from_string(text));
}

} // namespace aerie
