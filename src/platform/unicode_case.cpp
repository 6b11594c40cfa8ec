#include "platform/unicode_case.hpp"

#include "platform/utf8.hpp"

#include <memory>
#include <new>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

namespace kestrune::platform {
namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map. It is never changed after it is made, and ICU allows a map that
// is only read to be used by any number of threads at once.
const UCaseMap* root_case_map() {
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapCloser> made(ucasemap_open("", 0, &status));
        if (U_FAILURE(status) || !made)
            throw std::bad_alloc();
        return made;
    }();
    return map.get();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Lower-cases valid UTF-8 short enough for ICU's 32-bit lengths.
void append_icu_lower(std::string& out, std::string_view text) {
    std::size_t start = out.size();
    // Lower-casing grows UTF-8 by at most half (U+0130 takes 2 bytes and gives 3), so one pass
    // is enough; the size ICU reports is still honoured.
    std::size_t room = text.size() + text.size() / 2 + 1;
    for (;;) {
        out.resize(start + room);
        UErrorCode status = U_ZERO_ERROR;
        int32_t needed =
            ucasemap_utf8ToLower(root_case_map(), out.data() + start, static_cast<int32_t>(room),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(needed) > room) {
            room = static_cast<std::size_t>(needed);
            continue;
        }
        if (U_FAILURE(status))
            throw std::bad_alloc();
        out.resize(start + static_cast<std::size_t>(needed));
        return;
    }
}

// Where a text longer than one ICU call takes may be cut without changing its lower-case form:
// after an ASCII character that is neither cased nor case-ignorable (a space, a digit, most
// punctuation), since the final-sigma rule looks no further than such a character. A text
// without one is cut at the last whole character.
std::size_t piece_end(std::string_view text, std::size_t most) {
    for (std::size_t end = most; end > most / 2; --end) {
        char c = text[end - 1];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (static_cast<unsigned char>(c) < 0x80 && !letter && c != '\'' && c != '.' && c != ':' &&
            c != '^' && c != '`')
            return end;
    }
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

std::string icu_lower(std::string_view text) {
    constexpr std::size_t most_per_call = std::size_t{1} << 26;
    std::string out;
    out.reserve(text.size());
    while (text.size() > most_per_call) {
        std::size_t end = piece_end(text, most_per_call);
        append_icu_lower(out, text.substr(0, end));
        text.remove_prefix(end);
    }
    append_icu_lower(out, text);
    return out;
}

} // namespace

std::string to_lower_unicode(std::string_view text) {
    if (is_ascii(text))
        return ascii_lower(text);
    if (!is_valid_utf8(text))
        return icu_lower(utf8_lossy(text));
    return icu_lower(text);
}

bool is_unicode_uppercase(char32_t code_point) {
    return u_isUUppercase(static_cast<UChar32>(code_point));
}

} // namespace kestrune::platform
