#pragma once

#include <string>
#include <string_view>

namespace kestrune::platform {

// The full lower-case form of `text` by ICU's root locale (Unicode's default case mapping, the
// same in every locale): multi-character mappings such as U+0130 are applied and a capital
// sigma at the end of a word becomes the final sigma. Invalid UTF-8 becomes U+FFFD.
std::string to_lower_unicode(std::string_view text);

// Whether `code_point` has Unicode's Uppercase property (upper-case letters and the other
// upper-case characters such as circled capitals and Roman numerals).
bool is_unicode_uppercase(char32_t code_point);

} // namespace kestrune::platform
