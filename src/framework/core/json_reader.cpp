#include "framework/core/json_reader.hpp"

#include "framework/core/text_codes.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace aerie {
namespace {

enum class Verdict { read, invalid, too_deep };

// Sixteen bytes at a time, in whatever vector registers the machine has.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a byte inside a string needs a closer look: a quote, a backslash, a control
// character or any byte of a sequence beyond ASCII.
bool needs_a_look(unsigned char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c - 0x20) >= 0x60;
}

// The length of the run from `at` of bytes that stand for themselves in a string, found
// sixteen bytes at a time.
std::size_t plain_run(const char* at, const char* end) {
    const char* from = at;
    for (; end - at >= 16; at += 16) {
        Bytes16 bytes;
        std::memcpy(&bytes, at, 16);
        const auto looked =
            (bytes == '"') | (bytes == '\\') | (static_cast<Bytes16>(bytes - 0x20) >= 0x60);
        std::uint64_t halves[2];
        std::memcpy(halves, &looked, 16);
        if (halves[0] | halves[1]) {
            // Each byte that needs a look is all ones; the first of them is the run's end.
            const std::size_t first =
                halves[0] ? __builtin_ctzll(halves[0]) / 8 : 8 + __builtin_ctzll(halves[1]) / 8;
            if constexpr (std::endian::native == std::endian::little)
                return static_cast<std::size_t>(at - from) + first;
            break;
        }
    }
    while (at < end && !needs_a_look(static_cast<unsigned char>(*at)))
        ++at;
    return static_cast<std::size_t>(at - from);
}

// The length of the valid UTF-8 sequence at `at` of more than one byte (by the rules of RFC
// 3629: shortest form, no surrogates, at most U+10FFFF), or 0.
std::size_t utf8_sequence(const char* at, const char* end) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(at[k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (end - at < static_cast<std::ptrdiff_t>(length) || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    return length;
}

// The value of four hex digits at `at`, or -1.
int hex4(const char* at, const char* end) {
    if (end - at < 4)
        return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hex_digit_value(at[k]);
        if (digit < 0)
            return -1;
        value = value << 4 | digit;
    }
    return value;
}

// One escape of a string: the text it takes and the code point it stands for.
struct Escape {
    std::size_t length = 0; // 0: not an escape
    char32_t code_point = 0;
};

// The escape at `at` (a backslash). A surrogate escape that is not the first half of a pair
// followed by its second half stands for U+FFFD, as the page's own text encoder makes of a
// lone surrogate.
Escape escape_at(const char* at, const char* end) {
    if (end - at < 2)
        return {};
    switch (at[1]) {
    case '"':
        return {2, '"'};
    case '\\':
        return {2, '\\'};
    case '/':
        return {2, '/'};
    case 'b':
        return {2, '\b'};
    case 'f':
        return {2, '\f'};
    case 'n':
        return {2, '\n'};
    case 'r':
        return {2, '\r'};
    case 't':
        return {2, '\t'};
    case 'u':
        break;
    default:
        return {};
    }
    const int unit = hex4(at + 2, end);
    if (unit < 0)
        return {};
    if (unit < 0xD800 || unit > 0xDFFF)
        return {6, static_cast<char32_t>(unit)};
    if (unit <= 0xDBFF && end - at >= 12 && at[6] == '\\' && at[7] == 'u') {
        const int second = hex4(at + 8, end);
        if (second >= 0xDC00 && second <= 0xDFFF)
            return {12, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                            (static_cast<char32_t>(second) - 0xDC00)};
    }
    return {6, 0xFFFD};
}

// A number's text in the C locale, as JSON writes numbers whatever the process's locale.
double to_double(const char* at, const char* end) {
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    std::string text(at, end);
    return strtod_l(text.c_str(), nullptr, c_numbers);
}

// Reads one JSON text whole, building its value when `Build` (else only checking it), and
// showing every key to `visit` as it is read. Strings are read in runs: their extent is found
// sixteen bytes at a time and then copied, or unescaped, in one pass into the value.
template <bool Build> class Reader {
public:
    Reader(std::string_view text, const JsonKeyVisitor& visit)
        : at_(text.data()), end_(text.data() + text.size()), visit_(visit) {}

    Verdict read(Json& value) {
        skip_space();
        if (!read_value(value))
            return too_deep_ ? Verdict::too_deep : Verdict::invalid;
        skip_space();
        return at_ == end_ ? Verdict::read : Verdict::invalid;
    }

private:
    void skip_space() {
        while (at_ < end_ && is_json_space(*at_))
            ++at_;
    }

    bool take(char c) {
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }

    bool enter() {
        too_deep_ = ++depth_ > json_depth_limit;
        return !too_deep_;
    }

    bool read_value(Json& value) {
        if (at_ == end_)
            return false;
        switch (*at_) {
        case '{':
            return read_object(value);
        case '[':
            return read_array(value);
        case '"': {
            std::string text;
            if (!read_string(text, Build))
                return false;
            if constexpr (Build)
                value = std::move(text);
            return true;
        }
        case 't':
            return read_literal("true", value, Json(true));
        case 'f':
            return read_literal("false", value, Json(false));
        case 'n':
            return read_literal("null", value, Json(nullptr));
        default:
            return read_number(value);
        }
    }

    bool read_literal(std::string_view word, Json& value, Json literal) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::memcmp(at_, word.data(), word.size()) != 0)
            return false;
        at_ += word.size();
        if constexpr (Build)
            value = std::move(literal);
        return true;
    }

    bool read_object(Json& value) {
        ++at_;
        if (!enter())
            return false;
        if constexpr (Build)
            value = Json::object();
        skip_space();
        if (take('}'))
            return --depth_, true;
        for (;;) {
            if (at_ == end_ || *at_ != '"')
                return false;
            std::string key;
            if (!read_string(key, Build || visit_))
                return false;
            if (visit_)
                visit_(depth_, key);
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            // A key named again takes the later value.
            Json member;
            if (!read_value(member))
                return false;
            if constexpr (Build)
                value[std::move(key)] = std::move(member);
            skip_space();
            if (take('}'))
                return --depth_, true;
            if (!take(','))
                return false;
            skip_space();
        }
    }

    bool read_array(Json& value) {
        ++at_;
        if (!enter())
            return false;
        if constexpr (Build)
            value = Json::array();
        skip_space();
        if (take(']'))
            return --depth_, true;
        for (;;) {
            Json element;
            if (!read_value(element))
                return false;
            if constexpr (Build)
                value.push_back(std::move(element));
            skip_space();
            if (take(']'))
                return --depth_, true;
            if (!take(','))
                return false;
            skip_space();
        }
    }

    // From the opening quote at `at_`: the string's text, unescaped, when `keep`, with `at_`
    // after its closing quote.
    bool read_string(std::string& text, bool keep) {
        const char* const from = ++at_;
        // Finds the closing quote, checking every escape and sequence on the way, and the
        // length of the text once unescaped.
        std::size_t length = 0;
        bool escaped = false;
        const char* at = from;
        for (;;) {
            const std::size_t run = plain_run(at, end_);
            at += run;
            length += run;
            if (at == end_)
                return false;
            const auto c = static_cast<unsigned char>(*at);
            if (c == '"')
                break;
            if (c == '\\') {
                const Escape escape = escape_at(at, end_);
                if (escape.length == 0)
                    return false;
                at += escape.length;
                length += utf8_length(escape.code_point);
                escaped = true;
            } else if (c >= 0x80) {
                const std::size_t sequence = utf8_sequence(at, end_);
                if (sequence == 0)
                    return false;
                at += sequence;
                length += sequence;
            } else {
                return false; // a control character
            }
        }
        const char* const closing = at;
        at_ = closing + 1;
        if (!keep)
            return true;
        if (!escaped) {
            text.assign(from, closing);
            return true;
        }
        text.reserve(length);
        for (const char* run = from; run < closing;) {
            const auto* backslash = static_cast<const char*>(std::memchr(run, '\\', closing - run));
            if (!backslash) {
                text.append(run, closing);
                break;
            }
            text.append(run, backslash);
            const Escape escape = escape_at(backslash, closing);
            append_utf8(text, escape.code_point);
            run = backslash + escape.length;
        }
        return true;
    }

    // A number as the JSON grammar has it: an integer without fraction or exponent is kept
    // whole when it fits 64 bits (unsigned when not negative), anything else is a double,
    // which must be finite (one beyond that range would be written back as null).
    bool read_number(Json& value) {
        const char* const from = at_;
        auto digits = [&] {
            const char* start = at_;
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
            return at_ > start;
        };
        const bool negative = take('-');
        if (at_ == end_ || *at_ < '0' || *at_ > '9')
            return false;
        if (!take('0'))
            digits();
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits())
                return false;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            whole = false;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        if (whole) {
            if (negative) {
                std::int64_t n = 0;
                if (std::from_chars(from, at_, n).ec == std::errc()) {
                    if constexpr (Build)
                        value = n;
                    return true;
                }
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(from, at_, n).ec == std::errc()) {
                    if constexpr (Build)
                        value = n;
                    return true;
                }
            }
        }
        const double number = to_double(from, at_);
        if (!std::isfinite(number))
            return false;
        if constexpr (Build)
            value = number;
        return true;
    }

    const char* at_;
    const char* const end_;
    const JsonKeyVisitor& visit_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

template <bool Build>
Verdict parse(std::string_view text, Json& value, const JsonKeyVisitor& visit) {
    const Verdict verdict = Reader<Build>(text, visit).read(value);
    // A NUL anywhere makes the text unusable, even one past nesting too deep (a text that is
    // read holds none: it is no JSON token and no character of a string).
    if (verdict == Verdict::too_deep && std::memchr(text.data(), '\0', text.size()))
        return Verdict::invalid;
    return verdict;
}

Result<Json> read_value(std::string_view text, const JsonKeyVisitor& visit,
                        const std::string& subject) {
    Json value;
    const Verdict verdict = parse<true>(text, value, visit);
    if (verdict != Verdict::read)
        return error(subject +
                     (verdict == Verdict::too_deep
                          ? " is nested deeper than " + std::to_string(json_depth_limit) + " levels"
                          : " is not valid JSON"));
    return value;
}

} // namespace

Result<Json> read_json(std::string_view text, const JsonKeyVisitor& visit) {
    return read_value(text, visit, "the text");
}

bool scan_json(std::string_view text, const JsonKeyVisitor& visit) {
    Json nothing;
    return parse<false>(text, nothing, visit) == Verdict::read;
}

Result<Json> read_call_payload(std::string_view command, std::string_view body) {
    if (body.empty())
        return Json::object();
    return read_value(body, {}, "the body of the call to " + std::string(command));
}

} // namespace aerie
