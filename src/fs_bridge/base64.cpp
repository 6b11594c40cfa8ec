#include "fs_bridge/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

aerie::Result<std::string> base64_decode(std::string_view text) {
    // Symbols must come first and padding only at the very end; the first character that
    // breaks this is reported (for a character after padding, the first "=" is at fault).
    std::size_t symbols = 0;
    std::size_t padding = 0;
    std::size_t first_pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        bits = bits << 6 | symbol_value[static_cast<unsigned char>(text[i])];
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return out;
}

} // namespace kestrune::fs_bridge
