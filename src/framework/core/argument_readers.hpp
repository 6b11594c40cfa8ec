#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aerie {

// Readers of a call's arguments. Each gives the value or the framework's argument error:
// "invalid args `<key>` for command `<command>`: <reason>".

Result<std::string> parse_string_arg(const CommandInvocation& call, std::string_view key);
// The same text moved out of the payload (which keeps an empty string under `key`), for a
// large text that the command takes whole.
Result<std::string> take_string_arg(CommandInvocation& call, std::string_view key);
Result<std::optional<std::string>> parse_optional_arg(const CommandInvocation& call,
                                                      std::string_view key);
Result<std::uint16_t> parse_u16_arg(const CommandInvocation& call, std::string_view key);
Result<std::uint32_t> parse_u32_arg(const CommandInvocation& call, std::string_view key);
Result<std::optional<std::uint64_t>> parse_optional_u64_arg(const CommandInvocation& call,
                                                            std::string_view key);

// The JSON value under a required key, for a record that its command converts itself. A
// conversion failure is reported through `invalid_args_text` with the converter's reason.
// The value stays in the payload; on success the pointer is never null.
Result<const Json*> parse_json_arg(const CommandInvocation& call, std::string_view key);
// The same value moved out of the payload, which then holds null under `key`.
Result<Json> take_json_arg(CommandInvocation& call, std::string_view key);

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

// The JSON reader's description of a value that does not fit what was expected, such as
// "invalid type: string \"80\", expected u16" or "invalid value: integer `-1`, expected u16".
std::string json_mismatch(const Json& value, std::string_view expected);

ApplicationHandle app_handle_from_invoke(const CommandInvocation& call);

template <class State> State& state_lookup(const CommandInvocation& call) {
    return call.message.webview.app.state<State>();
}

} // namespace aerie
