/*
 * Makes and checks the key of one start: `generate` reads 32 bytes from `getrandom` and writes
 * them as 64 lowercase hex digits.
 */
#include "framework/gtk/invoke_key.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace aerie::gtk {

InvokeKey InvokeKey::generate() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // `getrandom` may fill fewer bytes than asked, so the loop goes on from `filled`.
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Any other failure, or a read of nothing, ends the program, since no key can be made
        // without random bytes.
        if (got <= 0) {
            std::fprintf(stderr, "unable to read random bytes for the invoke key\n");
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        // High half first: byte 0xa7 becomes "a7".
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xf]);
    }
    return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view candidate) const {
    if (candidate.size() != text_.size())
        return false;
    unsigned char difference = 0;
    // Every byte is visited and differences are only ORed together, so the loop's length does not
    // depend on where a mismatch lies.
    for (std::size_t i = 0; i < text_.size(); ++i)
        difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
    return difference == 0;
}

} // namespace aerie::gtk
