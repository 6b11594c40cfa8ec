#pragma once

#include "auth/data_files.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::auth {

inline constexpr std::uint16_t default_gateway_port = 8650;

// The port stored as text: trimmed, an optional "+", then decimal digits (leading zeros
// allowed) of a value up to 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// The port that the agent gateway's own settings declare: a JSON object whose member `port` is
// a non-negative integer, taken modulo 65536.
std::optional<std::uint16_t> agent_gateway_port(std::string_view settings_text);

// ".kestrune/agent_gateway.json" under HOME; none when HOME is unset or not valid UTF-8. An
// empty HOME leaves the path relative to the current folder.
OptionalPath agent_gateway_settings_path();

} // namespace kestrune::auth
