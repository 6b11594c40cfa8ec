/*
 * Validates, repairs and decodes UTF-8 around one strict decoder, `sequence_at`. It accepts only
 * shortest forms, no surrogates and nothing above U+10FFFF. The lossy copy, the error finder, the
 * complete-prefix scan, the code-point decoder and the trimmer all call it. `Utf8Checker` feeds
 * the pieces of a stream through `first_utf8_error`. It holds a sequence cut at a piece's end
 * until the next piece or `finish`.
 */
#include "platform/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrune::platform {
namespace {

// Appended once for each maximal invalid subpart by utf8_lossy.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid sequence that starts at `i`, or 0 with `invalid_length` set to the
// length of the maximal invalid subpart there. With `at_end_ok`, a sequence cut off by the end
// of the input counts as incomplete (answer 0, `incomplete` set) instead of invalid.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& invalid_length,
                        bool& incomplete, char32_t* code_point = nullptr) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    incomplete = false;
    invalid_length = 1;
    if (lead < 0x80) {
        if (code_point)
            *code_point = lead;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only give overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The first continuation byte's range rules out bad forms: E0 needs A0 or more (less is
        // overlong), ED at most 9F (more are surrogates), F0 at least 90 (overlong) and F4 at most
        // 8F (above U+10FFFF).
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Bytes 80 to BF and C0, C1, F5 to FF never start a sequence and are one-byte invalid
        // subparts.
        return 0;
    }
    // Keeps the lead's payload bits: 5, 4 or 3.
    char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            // The `k` bytes present form the maximal subpart: E2 82 at the very end gives
            // incomplete with invalid_length 2.
            incomplete = true;
            invalid_length = k;
            return 0;
        }
        unsigned char b = byte(i + k);
        unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            // The bad byte is excluded from the subpart so it is examined anew: with E2 41, the
            // subpart is 1 byte and 41 is then read as ASCII.
            invalid_length = k;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (code_point)
        *code_point = cp;
    return length;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Runs of valid sequences are copied whole; only the invalid parts are replaced.
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        bool incomplete = false;
        std::size_t n = sequence_at(bytes, i, invalid, incomplete);
        if (n) {
            i += n;
            continue;
        }
        // For bytes 61 C3 28, the run "a" is copied, one replacement follows, `i` skips only C3,
        // and 28 starts the next run.
        out.append(bytes.substr(run_start, i - run_start));
        out.append(replacement);
        // An incomplete tail at the end of the input also gets one replacement.
        i += invalid;
        run_start = i;
    }
    out.append(bytes.substr(run_start));
    return out;
}

std::optional<Utf8Error> first_utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII, the common case, is passed over eight bytes at a time.
        for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
            std::memcpy(&word, bytes.data() + i, 8);
            // Any byte with its top bit set leaves the masked word nonzero; the byte loop then
            // starts at that word.
            if (word & 0x8080808080808080u)
                break;
        }
        if (i == bytes.size())
            break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        bool incomplete = false;
        std::size_t n = sequence_at(bytes, i, invalid, incomplete);
        if (!n) {
            // A sequence cut by the end of the input gets no invalid_length, which tells it apart
            // from an invalid one.
            Utf8Error found{i, std::nullopt};
            if (!incomplete)
                found.invalid_length = invalid;
            return found;
        }
        i += n;
    }
    return std::nullopt;
}

std::optional<Utf8Error> Utf8Checker::check(std::string_view piece) {
    const std::size_t start = offset_;
    offset_ += piece.size();
    std::size_t from = 0;
    if (held_count_ > 0) {
        // The sequence cut by the last piece's end, completed from this one.
        const auto lead = static_cast<unsigned char>(held_[0]);
        // A held sequence began with a valid lead, so the lead alone gives its length.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // With F0 9F held and a one-byte piece, the length is 4 and one byte is taken; the
        // sequence is still cut short.
        const std::size_t taken = std::min(length - held_count_, piece.size());
        std::memcpy(held_ + held_count_, piece.data(), taken);
        // The held sequence's offset within the whole stream.
        const std::size_t held_start = start - held_count_;
        held_count_ += taken;
        auto fault = first_utf8_error({held_, held_count_});
        if (fault && fault->invalid_length)
            return Utf8Error{held_start, fault->invalid_length};
        if (fault)
            return std::nullopt; // still cut short: the piece was too small
        held_count_ = 0;
        // Scanning of this piece resumes after the bytes that completed the sequence.
        from = taken;
    }
    auto fault = first_utf8_error(piece.substr(from));
    if (!fault)
        return std::nullopt;
    if (fault->invalid_length)
        return Utf8Error{start + from + fault->offset, fault->invalid_length};
    // Only a sequence cut by the piece's end gets here, so 1 to 3 bytes are held.
    held_count_ = piece.size() - from - fault->offset;
    std::memcpy(held_, piece.data() + from + fault->offset, held_count_);
    return std::nullopt;
}

std::optional<Utf8Error> Utf8Checker::finish() const {
    if (held_count_ == 0)
        return std::nullopt;
    // A sequence still held when the stream ends is reported at its first byte, with no invalid
    // length.
    return Utf8Error{offset_ - held_count_, std::nullopt};
}

bool is_valid_utf8(std::string_view bytes) {
    return !first_utf8_error(bytes);
}

DecodedCodePoint decode_utf8_at(std::string_view bytes, std::size_t offset) {
    std::size_t invalid = 0;
    bool incomplete = false;
    char32_t cp = 0;
    std::size_t n = sequence_at(bytes, offset, invalid, incomplete, &cp);
    if (!n)
        return {0xFFFD, invalid};
    return {cp, n};
}

std::size_t utf8_complete_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 0;
        bool incomplete = false;
        std::size_t n = sequence_at(bytes, i, invalid, incomplete);
        if (n)
            i += n;
        else if (incomplete)
            return i;
        else
            i += invalid;
    }
    return i;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
    // Forward: skip leading white space.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t invalid = 0;
        bool incomplete = false;
        char32_t cp = 0;
        std::size_t n = sequence_at(text, begin, invalid, incomplete, &cp);
        if (!n || !is_unicode_white_space(cp))
            break;
        begin += n;
    }
    // Backward: find the start of each trailing sequence and drop it while it is white space.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Walks back over at most three continuation bytes to where the last sequence starts.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4)
            --start;
        std::size_t invalid = 0;
        bool incomplete = false;
        char32_t cp = 0;
        std::size_t n = sequence_at(text, start, invalid, incomplete, &cp);
        // The sequence must end exactly at `end`. A lone 80 byte after "a" makes the scan start at
        // "a", which is one byte long, so the trim stops there.
        if (n != end - start || !is_unicode_white_space(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace kestrune::platform
