#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::kragent {

// Whether the JSON text nests arrays and objects deeper than `limit`. Such text from the agent
// server is not read: values that deep would exhaust the stack when they are written out.
bool exceeds_json_depth(std::string_view text, std::size_t limit = 128);

} // namespace kestrune::kragent
