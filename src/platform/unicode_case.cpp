#include "platform/unicode_case.hpp"

#include "platform/utf8.hpp"

#include <glib.h>
#include <vector>

namespace kestrune::platform {
namespace {

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_i_with_dot = 0x0130;

// Other_Uppercase: characters that are upper case without being upper-case letters.
bool is_other_uppercase(char32_t c) {
    return (c >= 0x2160 && c <= 0x216F) || (c >= 0x24B6 && c <= 0x24CF) ||
           (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
           (c >= 0x1F170 && c <= 0x1F189);
}

bool is_cased(char32_t c) {
    return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c) ||
           is_other_uppercase(c);
}

bool is_case_ignorable(char32_t c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
        return true;
    default:
        break;
    }
    switch (c) {
    case '\'':
    case '.':
    case ':':
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// Whether, walking from `from` in steps of `step` and passing over case-ignorable characters,
// the first other character is cased.
bool cased_beyond(const std::vector<char32_t>& chars, std::ptrdiff_t from, std::ptrdiff_t step) {
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(chars.size());
         i += step) {
        if (!is_case_ignorable(chars[static_cast<std::size_t>(i)]))
            return is_cased(chars[static_cast<std::size_t>(i)]);
    }
    return false;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    if (is_ascii(text)) {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    }
    out.reserve(text.size());
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size();) {
        DecodedCodePoint decoded = decode_utf8_at(text, i);
        chars.push_back(decoded.value);
        i += decoded.length;
    }
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        auto at = static_cast<std::ptrdiff_t>(i);
        if (c == capital_i_with_dot) {
            out.push_back('i');
            append_utf8(out, 0x0307);
        } else if (c == capital_sigma) {
            bool ends_word = cased_beyond(chars, at - 1, -1) && !cased_beyond(chars, at + 1, 1);
            append_utf8(out, ends_word ? final_sigma : small_sigma);
        } else {
            append_utf8(out, g_unichar_tolower(c));
        }
    }
    return out;
}

bool is_unicode_uppercase(char32_t code_point) {
    return g_unichar_isupper(code_point) || is_other_uppercase(code_point);
}

} // namespace kestrune::platform
