#pragma once

#include "framework/core/text_codes.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The text with every invalid UTF-8 sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart (the rule of the Unicode standard, as most decoders apply it).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Where a text first stops being valid UTF-8: the offset of the bad sequence and, for a
// sequence that is invalid, its length (that of the maximal invalid subpart); a sequence
// cut off by the end of the text has no length.
struct Utf8Error {
    std::size_t offset = 0;
    std::optional<std::size_t> invalid_length;
};
std::optional<Utf8Error> first_utf8_error(std::string_view bytes);

// Finds, in a text given in consecutive pieces, the fault that `first_utf8_error` finds in the
// whole text, with its offset in the whole.
class Utf8Checker {
public:
    // Checks the next piece: the first fault so far. A sequence cut by the piece's end waits
    // for the next piece.
    std::optional<Utf8Error> check(std::string_view piece);
    // The text has ended: a sequence still waiting is incomplete.
    std::optional<Utf8Error> finish() const;

private:
    std::size_t offset_ = 0; // of the next piece in the whole
    char held_[4] = {};
    std::size_t held_count_ = 0;
};

// One code point decoded at `offset`, with the number of bytes it takes; an invalid sequence
// decodes as U+FFFD taking the length of its maximal invalid subpart.
struct DecodedCodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};
DecodedCodePoint decode_utf8_at(std::string_view bytes, std::size_t offset);

// Appends the UTF-8 form of a code point.
using aerie::append_utf8;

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
