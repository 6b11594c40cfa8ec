#include "fs_bridge/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrune::fs_bridge {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_a_symbol = 0xFF;
constexpr char pad = '=';

constexpr std::array<std::uint8_t, 256> symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}
constexpr auto symbol_value = symbol_values();

aerie::Error invalid_symbol(unsigned char byte, std::size_t offset) {
    return aerie::error("Invalid symbol " + std::to_string(byte) + ", offset " +
                        std::to_string(offset) + ".");
}

// The 6 bits of a symbol at each place of its group of four, so that a group's 24 bits are the
// four values or'ed; anything but a symbol sets bit 24.
constexpr std::uint32_t not_in_group = 1u << 24;
constexpr std::array<std::array<std::uint32_t, 256>, 4> group_values = [] {
    std::array<std::array<std::uint32_t, 256>, 4> values{};
    for (std::size_t place = 0; place < 4; ++place)
        for (std::size_t c = 0; c < 256; ++c)
            values[place][c] = symbol_value[c] == not_a_symbol
                                   ? not_in_group
                                   : std::uint32_t{symbol_value[c]} << (18 - 6 * place);
    return values;
}();

std::uint32_t group_bits(const unsigned char* in) {
    return group_values[0][in[0]] | group_values[1][in[1]] | group_values[2][in[2]] |
           group_values[3][in[3]];
}

// Stores the 48 bits of two groups as six bytes at `out`, and two bytes after them that the
// next store overwrites.
void put_two_groups(std::uint32_t first, std::uint32_t second, char* out) {
    const std::uint64_t bits = std::uint64_t{first} << 40 | std::uint64_t{second} << 16;
    const std::uint64_t bytes =
        std::endian::native == std::endian::little ? __builtin_bswap64(bits) : bits;
    std::memcpy(out, &bytes, 8);
}

// Decodes up to `groups` whole groups of four symbols from `in` into `out` (which holds two
// bytes more than their bytes), four groups a round; stops before the first group holding
// anything but symbols. Gives the number of groups decoded.
std::size_t decode_groups(const unsigned char* in, std::size_t groups, char* out) {
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4, in += 16, out += 12) {
        const std::uint32_t a = group_bits(in), b = group_bits(in + 4), c = group_bits(in + 8),
                            d = group_bits(in + 12);
        if ((a | b | c | d) & not_in_group)
            break;
        put_two_groups(a, b, out);
        put_two_groups(c, d, out + 6);
    }
    for (; g < groups; ++g, in += 4, out += 3) {
        const std::uint32_t bits = group_bits(in);
        if (bits & not_in_group)
            break;
        out[0] = static_cast<char>(bits >> 16);
        out[1] = static_cast<char>(bits >> 8);
        out[2] = static_cast<char>(bits);
    }
    return g;
}

// Reads the text from `from`, where a group begins and every character before is a symbol, to
// its end, one character at a time, with every rule of the padded form: symbols come first and
// padding only at the very end; the first character that breaks this is reported (for a
// character after padding, the first "=" is at fault). Puts the bytes of the last symbols in
// `out` (at most three, as the text is valid) and gives their number.
aerie::Result<std::size_t> decode_tail(std::string_view text, std::size_t from, char* out) {
    std::size_t symbols = from;
    std::size_t padding = 0;
    std::size_t first_pad = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == pad) {
            if (padding == 0)
                first_pad = i;
            ++padding;
            // "=" may only take the third or fourth place of a group.
            if ((symbols + padding - 1) % 4 < 2)
                return invalid_symbol(pad, first_pad);
            continue;
        }
        if (padding > 0)
            return invalid_symbol(pad, first_pad);
        if (symbol_value[c] == not_a_symbol)
            return invalid_symbol(c, i);
        ++symbols;
    }
    std::size_t in_last_group = symbols % 4;
    if (in_last_group == 1)
        return aerie::error("Invalid input length: " + std::to_string(symbols));
    if ((padding == 0 && in_last_group != 0) || (padding > 0 && (symbols + padding) % 4 != 0))
        return aerie::error("Invalid padding");
    if (in_last_group != 0) {
        auto last = static_cast<unsigned char>(text[symbols - 1]);
        std::uint8_t leftover_mask = in_last_group == 2 ? 0x0F : 0x03;
        if (symbol_value[last] & leftover_mask)
            return aerie::error("Invalid last symbol " + std::to_string(last) + ", offset " +
                                std::to_string(symbols - 1) + ".");
    }
    // Valid from here on: at most one group of symbols is left.
    std::uint32_t bits = 0;
    for (std::size_t i = from; i < symbols; ++i)
        bits |= group_values[i - from][static_cast<unsigned char>(text[i])];
    const std::size_t bytes = (symbols - from) * 6 / 8;
    for (std::size_t k = 0; k < bytes; ++k)
        out[k] = static_cast<char>(bits >> (16 - 8 * k));
    return bytes;
}

// The two symbols of every 12 bits.
constexpr std::array<std::array<char, 2>, 4096> symbol_pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = {alphabet[bits >> 6], alphabet[bits & 0x3F]};
    return pairs;
}();

// Writes the four symbols of the 24 bits of `group` at `out`.
void put_group(std::uint32_t group, char* out) {
    std::memcpy(out, symbol_pairs[group >> 12].data(), 2);
    std::memcpy(out + 2, symbol_pairs[group & 0xFFF].data(), 2);
}

// Writes the padded form of `bytes` at `out`, base64_length(bytes.size()) characters.
void base64_encode_into(std::string_view bytes, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    auto group_at = [&](std::size_t i) {
        return std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    };
    std::size_t i = 0, at = 0;
    // Two groups a round, which the compiler keeps in flight together.
    for (; i + 6 <= bytes.size(); i += 6, at += 8) {
        put_group(group_at(i), out + at);
        put_group(group_at(i + 3), out + at + 4);
    }
    for (; i + 3 <= bytes.size(); i += 3, at += 4)
        put_group(group_at(i), out + at);
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        const std::uint32_t group =
            std::uint32_t{in[i]} << 16 | (left == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
        out[at] = alphabet[group >> 18];
        out[at + 1] = alphabet[(group >> 12) & 0x3F];
        out[at + 2] = left == 2 ? alphabet[(group >> 6) & 0x3F] : pad;
        out[at + 3] = pad;
    }
}

} // namespace

std::size_t base64_length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

std::string base64_encode(std::string_view bytes) {
    std::string out(base64_length(bytes.size()), pad);
    base64_encode_into(bytes, out.data());
    return out;
}

void base64_encode_part(std::string_view bytes, std::size_t offset, std::span<char> out) {
    // Whole groups of four characters are written in place; a group cut by either end of
    // `out` is written aside and the part of it inside `out` copied.
    auto copy_group = [&](std::size_t group, std::size_t from, std::size_t count, char* to) {
        char whole[4];
        base64_encode_into(bytes.substr(group * 3, 3), whole);
        std::copy_n(whole + from, count, to);
    };
    std::size_t at = 0;
    if (offset % 4 != 0 && !out.empty()) {
        const std::size_t from = offset % 4;
        at = std::min<std::size_t>(4 - from, out.size());
        copy_group(offset / 4, from, at, out.data());
    }
    const std::size_t first = (offset + at) / 4;
    const std::size_t whole = (out.size() - at) / 4;
    if (whole > 0)
        base64_encode_into(bytes.substr(first * 3, whole * 3), out.data() + at);
    at += whole * 4;
    if (at < out.size())
        copy_group(first + whole, 0, out.size() - at, out.data() + at);
}

aerie::Status base64_decode_pieces(std::string_view text, const Base64Put& put, std::size_t piece) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups_a_piece = std::max<std::size_t>(piece / 3, 1);
    // Two bytes more than a piece: each round stores eight bytes for its six.
    std::vector<char> out(std::min(groups_a_piece, text.size() / 4) * 3 + 2);
    std::size_t i = 0;
    // Whole groups of four symbols, as long as they come; the first group that holds anything
    // else (the padded last group, or a fault) and what follows are read one by one.
    for (;;) {
        const std::size_t groups = std::min(groups_a_piece, (text.size() - i) / 4);
        const std::size_t decoded = decode_groups(in + i, groups, out.data());
        i += decoded * 4;
        if (decoded > 0)
            if (auto taken = put({out.data(), decoded * 3}); !taken)
                return taken;
        if (decoded < groups || groups < groups_a_piece)
            break;
    }
    char last[3];
    auto tail = decode_tail(text, i, last);
    if (!tail)
        return std::move(tail).take_error();
    if (*tail == 0)
        return aerie::success();
    return put({last, *tail});
}

aerie::Result<std::string> base64_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    auto decoded = base64_decode_pieces(text, [&](std::string_view piece) {
        bytes.append(piece);
        return aerie::success();
    });
    if (!decoded)
        return std::move(decoded).take_error();
    return bytes;
}

aerie::Status base64_check(std::string_view text) {
    return base64_decode_pieces(text, [](std::string_view) { return aerie::success(); });
}

} // namespace kestrune::fs_bridge
