#pragma once

#include "framework/core/result.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

// Base64 in the standard alphabet with "=" padding (RFC 4648).
namespace kestrune::fs_bridge {

// The padded form, without line breaks.
std::string base64_encode(std::string_view bytes);
// The characters of the padded form from `offset`, as many as `out` holds.
void base64_encode_part(std::string_view bytes, std::size_t offset, std::span<char> out);
std::size_t base64_length(std::size_t bytes);

// Decodes canonical padded Base64 and nothing else: any character outside the alphabet (white
// space included), padding that is missing or misplaced, a lone last symbol, or leftover bits
// in the last symbol is refused with a text that names the fault and its offset.
aerie::Result<std::string> base64_decode(std::string_view text);

// Takes one piece of decoded bytes; an error ends the decoding with it.
using Base64Put = std::function<aerie::Status(std::string_view bytes)>;

// The same decoding, handed to `put` in order in pieces of at most `piece` bytes, each written
// into the same memory. The text is refused only once the pieces before its fault have been
// put: what they went into must be thrown away on an error.
aerie::Status base64_decode_pieces(std::string_view text, const Base64Put& put,
                                   std::size_t piece = std::size_t{3} << 18);

// Whether the text decodes: its error, or success, with no bytes kept.
aerie::Status base64_check(std::string_view text);

} // namespace kestrune::fs_bridge
