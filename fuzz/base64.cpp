// Base64: the strict decoder takes exactly the texts its encoder writes, and decodes, whole or
// in pieces of any size, as a decoder written six bits at a time, faults and their offsets
// included.
#include "fs_bridge/base64.hpp"

#include "property.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

using namespace kestrune::fs_bridge;

namespace {

// The encoding written six bits at a time, the plain way.
std::string reference_encoding(std::string_view bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    const std::size_t bits = bytes.size() * 8;
    for (std::size_t bit = 0; bit < bits; bit += 6) {
        unsigned symbol = 0;
        for (std::size_t k = bit; k < bit + 6; ++k) {
            const unsigned value =
                k < bits ? (static_cast<unsigned char>(bytes[k / 8]) >> (7 - k % 8)) & 1 : 0;
            symbol = symbol << 1 | value;
        }
        text.push_back(alphabet[symbol]);
    }
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

// The decoding written six bits at a time, the plain way: the bytes, or the error text.
std::variant<std::string, std::string> reference_decoding(std::string_view text) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    using Outcome = std::variant<std::string, std::string>;
    auto fault = [](std::string text) { return Outcome(std::in_place_index<1>, std::move(text)); };
    std::size_t symbols = 0;
    std::size_t first_pad = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Padding stands only in the third or fourth place of a group, and only at the end.
        if (c == '=' && first_pad == std::string_view::npos)
            first_pad = i;
        if ((c == '=' && i % 4 < 2) || (c != '=' && first_pad != std::string_view::npos))
            return fault("Invalid symbol 61, offset " + std::to_string(first_pad) + ".");
        if (c != '=' && alphabet.find(static_cast<char>(c)) == std::string_view::npos)
            return fault("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) +
                         ".");
        symbols += c != '=';
    }
    if (symbols % 4 == 1)
        return fault("Invalid input length: " + std::to_string(symbols));
    if (text.size() % 4 != 0)
        return fault("Invalid padding");
    std::string bytes;
    unsigned bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        bits = (bits << 6 | static_cast<unsigned>(alphabet.find(text[i]))) & 0xFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>(bits >> held));
        }
    }
    // What is left over of the last symbol must be zero.
    if (bits & ((1u << held) - 1))
        return fault("Invalid last symbol " +
                     std::to_string(static_cast<unsigned char>(text[symbols - 1])) + ", offset " +
                     std::to_string(symbols - 1) + ".");
    return Outcome(std::in_place_index<0>, std::move(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The decoder agrees with the plain one, whole and in pieces of any size.
    const auto expected = reference_decoding(input);
    auto whole = base64_decode(input);
    FUZZ_PROPERTY(whole.ok() == (expected.index() == 0));
    FUZZ_PROPERTY((whole ? *whole : whole.error()) ==
                  (expected.index() == 0 ? std::get<0>(expected) : std::get<1>(expected)));
    const std::size_t piece = size > 2 ? 1 + data[2] % 64 : 1;
    std::string joined;
    auto pieces = base64_decode_pieces(
        input,
        [&](std::string_view part) {
            FUZZ_PROPERTY(!part.empty() && part.size() <= std::max<std::size_t>(piece / 3 * 3, 3));
            joined.append(part);
            return aerie::success();
        },
        piece);
    FUZZ_PROPERTY(pieces.ok() == whole.ok());
    FUZZ_PROPERTY(pieces ? joined == *whole : pieces.error() == whole.error());

    // Every text the decoder takes is the encoding of what it decodes to, so no two texts
    // decode to the same bytes.
    if (auto decoded = base64_decode(input))
        FUZZ_PROPERTY(base64_encode(*decoded) == input);
    else
        FUZZ_PROPERTY(!decoded.error().empty());

    // Every encoding decodes back to its bytes.
    std::string encoded = base64_encode(input);
    FUZZ_PROPERTY(encoded == reference_encoding(input));
    auto back = base64_decode(encoded);
    FUZZ_PROPERTY(back.ok() && *back == input);

    // Any part of the encoding, written on its own, is that part of the whole.
    if (!encoded.empty()) {
        const std::size_t offset = data[0] % encoded.size();
        const std::size_t length = (size > 1 ? data[1] : 0) % (encoded.size() - offset + 1);
        std::string part(length, '\0');
        base64_encode_part(input, offset, part);
        FUZZ_PROPERTY(part == encoded.substr(offset, length));
    }
    return 0;
}
