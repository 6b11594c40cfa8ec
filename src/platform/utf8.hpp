#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The text with every invalid UTF-8 sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart (the rule of the Unicode standard, as most decoders apply it).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence, leaving out
// at most one incomplete sequence at the end (which a following chunk may complete). Invalid
// sequences inside the prefix are left for `utf8_lossy` to replace.
std::size_t utf8_complete_prefix(std::string_view bytes);

// Whether `code_point` has Unicode's White_Space property.
bool is_unicode_white_space(char32_t code_point);

// `text` without white space (Unicode's White_Space property) at both ends. Invalid UTF-8 is
// kept as it is.
std::string_view trim_unicode(std::string_view text);

} // namespace kestrune::platform
