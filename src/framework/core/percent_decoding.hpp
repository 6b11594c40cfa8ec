#pragma once

#include <string>
#include <string_view>

namespace aerie {

// Replaces every "%XX" (two hex digits) by its byte. A "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view text);

} // namespace aerie
