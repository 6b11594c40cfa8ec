// Base64: the strict decoder takes exactly the texts its encoder writes.
#include "fs_bridge/base64.hpp"

#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kestrune::fs_bridge;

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
    FUZZ_PROPERTY(encoded.size() == (size + 2) / 3 * 4);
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
