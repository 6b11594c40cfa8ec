// Base64: the strict decoder takes exactly the texts its encoder writes.
#include "fs_bridge/base64.hpp"

#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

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
