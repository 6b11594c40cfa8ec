#pragma once

#include "framework/core/json.hpp"

#include <optional>
#include <string_view>

namespace kestrune::auth {

// `text` read as one JSON value with nothing but JSON white space around it, or none. A
// leading byte-order mark is not white space, so a text that starts with one is not JSON.
// `callback` sees the parse as nlohmann's parser callbacks do.
std::optional<aerie::Json>
parse_json_text(std::string_view text, const aerie::Json::parser_callback_t& callback = nullptr);

} // namespace kestrune::auth
