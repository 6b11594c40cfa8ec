// UTF-8 validation, whole and piece by piece, and lossy decoding, against a decoder written from
// the Unicode Standard's table of well-formed byte sequences.
#include "platform/utf8.hpp"

#include "framework/core/asset_serving.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using namespace kestrune::platform;

// The length of the well-formed sequence at the start of `bytes`, or 0 when there is none.
std::size_t well_formed_length(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto in = [&](std::size_t i, unsigned low, unsigned high) {
        return i < bytes.size() && at(i) >= low && at(i) <= high;
    };
    unsigned lead = at(0);
    if (lead <= 0x7F)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool is_well_formed(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = well_formed_length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool valid = is_well_formed(input);

    FUZZ_PROPERTY(is_valid_utf8(input) == valid);
    auto error = first_utf8_error(input);
    FUZZ_PROPERTY(error.has_value() == !valid);
    if (error)
        FUZZ_PROPERTY(is_well_formed(input.substr(0, error->offset)) &&
                      well_formed_length(input.substr(error->offset)) == 0);

    // Checked piece by piece (the pieces' sizes taken from the input), the text shows the same
    // fault at the same offset.
    kestrune::platform::Utf8Checker checker;
    std::optional<Utf8Error> found;
    for (std::size_t at = 0, round = 0; at < input.size() && !found; ++round) {
        const std::size_t piece = 1 + static_cast<unsigned char>(input[round % size]) % 7;
        found = checker.check(input.substr(at, piece));
        at += piece;
    }
    if (!found)
        found = checker.finish();
    FUZZ_PROPERTY(found.has_value() == error.has_value());
    if (error)
        FUZZ_PROPERTY(found->offset == error->offset &&
                      found->invalid_length == error->invalid_length);

    // Lossy decoding keeps valid text as it is and always gives valid text; the asset server's
    // decoder and the platform's replace alike.
    std::string lossy = utf8_lossy(input);
    FUZZ_PROPERTY(is_well_formed(lossy));
    if (valid)
        FUZZ_PROPERTY(lossy == input);
    FUZZ_PROPERTY(aerie::lossy_utf8(input) == lossy);

    // Decoding code point by code point and writing each back gives the lossy text.
    std::string rebuilt;
    for (std::size_t at = 0; at < input.size();) {
        auto decoded = decode_utf8_at(input, at);
        FUZZ_PROPERTY(decoded.length >= 1 && at + decoded.length <= input.size());
        append_utf8(rebuilt, decoded.value);
        at += decoded.length;
    }
    FUZZ_PROPERTY(rebuilt == lossy);

    // The complete prefix leaves out at most the start of one character.
    std::size_t complete = utf8_complete_prefix(input);
    FUZZ_PROPERTY(complete <= input.size() && input.size() - complete <= 3);
    if (valid)
        FUZZ_PROPERTY(complete == input.size());

    std::string_view trimmed = trim_unicode(input);
    FUZZ_PROPERTY(trimmed.data() >= input.data() &&
                  trimmed.data() + trimmed.size() <= input.data() + input.size());
    if (!trimmed.empty())
        FUZZ_PROPERTY(!is_unicode_white_space(decode_utf8_at(trimmed, 0).value));
    return 0;
}
