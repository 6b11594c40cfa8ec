// The JSON reader of outside text against the strict reader of the JSON library under the same
// rules (the whole text, nesting at most 512 levels, finite numbers, no NUL and no byte-order
// mark): both take the same texts, refuse the rest for the same reason, read the same values
// and show the same keys at the same depths. The one rule of its own: a lone surrogate escape
// reads as U+FFFD, as the library reads the text with each such escape written as "\ufffd".
#include "framework/core/json_reader.hpp"

#include "framework/core/text_codes.hpp"
#include "property.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using aerie::Json;
using aerie::json_depth_limit;
using Keys = std::vector<std::pair<std::size_t, std::string>>;

enum class Verdict { read, invalid, too_deep };

// Passes the library's parse on to its value builder, ending it once the nesting passes the
// limit or a number is not finite, and noting the keys on the way.
class Limited {
public:
    Limited(Json& value, Keys& keys) : builder_(value, false), keys_(keys) {}

    bool too_deep() const { return too_deep_; }

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return std::isfinite(value) && builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool key(Json::string_t& key) {
        keys_.emplace_back(depth_, key);
        return builder_.key(key);
    }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
        return builder_.parse_error(position, token, failure);
    }

private:
    bool enter() {
        too_deep_ = ++depth_ > json_depth_limit;
        return !too_deep_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    Keys& keys_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

Verdict library_read(std::string_view text, Json& value, Keys& keys) {
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF"))
        return Verdict::invalid;
    Limited limited(value, keys);
    if (Json::sax_parse(text.data(), text.data() + text.size(), &limited,
                        nlohmann::detail::input_format_t::json, true))
        return Verdict::read;
    return limited.too_deep() ? Verdict::too_deep : Verdict::invalid;
}

// The code unit of the escape "\uXXXX" at `at`, or -1.
int unit_at(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int digit = aerie::hex_digit_value(text[k]);
        if (digit < 0)
            return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

// The text with every escape of a surrogate that is not half of a pair written "\ufffd",
// found by walking the strings as the JSON grammar has them.
std::string without_lone_surrogates(std::string_view text) {
    std::string out(text);
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!in_string) {
            in_string = text[i] == '"';
            continue;
        }
        if (text[i] == '"') {
            in_string = false;
        } else if (text[i] == '\\') {
            const int unit = unit_at(text, i);
            if (unit < 0xD800 || unit > 0xDFFF) {
                i += unit >= 0 ? 5 : 1;
                continue;
            }
            const int second = unit_at(text, i + 6);
            if (unit <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) {
                i += 11;
                continue;
            }
            out.replace(i, 6, "\\ufffd");
            i += 5;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Json expected;
    Keys expected_keys;
    const Verdict verdict = library_read(without_lone_surrogates(text), expected, expected_keys);

    Keys keys;
    auto note = [&](std::size_t depth, const std::string& key) { keys.emplace_back(depth, key); };
    auto read = aerie::read_json(text, note);
    FUZZ_PROPERTY(read.ok() == (verdict == Verdict::read));
    if (read) {
        FUZZ_PROPERTY(*read == expected);
        FUZZ_PROPERTY(keys == expected_keys);
    } else {
        FUZZ_PROPERTY(read.error() == (verdict == Verdict::too_deep
                                           ? "the text is nested deeper than 512 levels"
                                           : "the text is not valid JSON"));
    }

    // Checking without building takes the same texts and shows the same keys.
    Keys scanned;
    auto scan_note = [&](std::size_t depth, const std::string& key) {
        scanned.emplace_back(depth, key);
    };
    FUZZ_PROPERTY(aerie::scan_json(text, scan_note) == read.ok());
    if (read)
        FUZZ_PROPERTY(scanned == keys);
    return 0;
}
