/*
 * Turns a command body's Result into the call's InvokeAnswer: an error text becomes a failure
 * answer, and a value becomes a success answer through a per-type conversion to JSON.
 */
#include "framework/core/command_results.hpp"

namespace aerie {
namespace {

// Shared path of the converters; `to_json` turns the held value into the answer's JSON.
template <class T, class Convert> InvokeAnswer convert(const Result<T>& outcome, Convert to_json) {
    if (!outcome)
        return invoke_error_from_string(outcome.error());
    return InvokeAnswer::success(to_json(*outcome));
}

} // namespace

InvokeAnswer command_result_bool(const Result<bool>& outcome) {
    return convert(outcome, [](bool v) { return Json(v); });
}

// A successful Status answers with JSON null.
InvokeAnswer command_result_unit(const Status& outcome) {
    return convert(outcome, [](Unit) { return Json(nullptr); });
}

// Taken by value so the text can be moved into a text answer rather than copied into JSON.
InvokeAnswer command_result_string(Result<std::string> outcome) {
    if (!outcome)
        return invoke_error_from_string(outcome.error());
    return InvokeAnswer::success_text(std::move(*outcome));
}

InvokeAnswer command_result_json(const Result<Json>& outcome) {
    return convert(outcome, [](const Json& v) { return v; });
}

InvokeAnswer command_result_json(const Result<OrderedJson>& outcome) {
    return convert(outcome, [](const OrderedJson& v) { return v; });
}

InvokeAnswer invoke_error_from_string(const std::string& text) {
    return InvokeAnswer::failure(text);
}

void respond_to_invoke(const Resolver& resolver, InvokeAnswer answer) {
    resolver.resolve(std::move(answer));
}

} // namespace aerie
