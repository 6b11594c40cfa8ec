#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace aerie {

// How deep the arrays and objects of a JSON text from outside may nest. Copying, converting
// and writing a value each recurse once per level, so a value that deep still fits any
// thread's stack; deeper texts are refused where they are read.
inline constexpr std::size_t json_depth_limit = 512;

// Sees every object key of a text as it is read, with the number of arrays and objects open
// around it (1 for the members of a top-level object).
using JsonKeyVisitor = std::function<void(std::size_t depth, const std::string& key)>;

// The whole of `text` read as one JSON value: nothing may stand before or after the value but
// JSON white space (space, tab, line feed, carriage return), so a byte-order mark or a NUL
// makes the text unusable; the value nests at most `json_depth_limit` levels deep, and holds no
// number beyond the range of a double. A string's escape of half a surrogate pair that is not
// followed by its other half reads as U+FFFD, as the page's TextEncoder makes of it (the page's
// JSON.stringify writes a broken pair so). The error says why the text was refused.
Result<Json> read_json(std::string_view text, const JsonKeyVisitor& visit = {});

// Whether `read_json` would read `text`, handing every key to `visit` as it goes, without
// building the value.
bool scan_json(std::string_view text, const JsonKeyVisitor& visit);

// The JSON payload of a call to `command` from the text of its body, an empty body being an
// empty object. The error is the text that refuses the call.
Result<Json> read_call_payload(std::string_view command, std::string_view body);

} // namespace aerie
