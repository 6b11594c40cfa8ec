// Lines of /proc/net/tcp and /proc/net/tcp6: a line gives a socket exactly when its fourth
// column is the listening state, its local address ends in a hexadecimal port that fits 16
// bits and its tenth column is a decimal inode other than 0; the socket holds those values.
#include "platform/listening_sockets.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrune::platform::ListeningSocket;
using kestrune::platform::parse_tcp_table_line;

std::vector<std::string> columns_of(std::string_view line) {
    std::vector<std::string> columns;
    std::string column;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!column.empty())
                columns.push_back(std::move(column));
            column.clear();
        } else {
            column += c;
        }
    }
    if (!column.empty())
        columns.push_back(std::move(column));
    return columns;
}

// The value of `digits` in `base` when it is nothing but such digits and at most `max`.
std::optional<std::uint64_t> number(std::string_view digits, int base, std::uint64_t max) {
    const std::string_view allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        std::uint64_t digit = allowed.find(c);
        if (digit >= 16)
            digit -= 6;
        if (value > (max - digit) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + digit;
    }
    return value;
}

std::optional<ListeningSocket> expected_socket(std::string_view line) {
    auto columns = columns_of(line);
    if (columns.size() < 10 || columns[3] != "0A")
        return std::nullopt;
    std::string_view local = columns[1];
    std::size_t colon = local.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto port = number(local.substr(colon + 1), 16, 0xFFFF);
    auto inode = number(columns[9], 10, UINT64_MAX);
    if (!port || !inode || *inode == 0)
        return std::nullopt;
    return ListeningSocket{static_cast<std::uint16_t>(*port), *inode};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view table(reinterpret_cast<const char*>(data), size);
    // The table is read line by line, as the monitor reads it.
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        FUZZ_PROPERTY(parse_tcp_table_line(line) == expected_socket(line));
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    }
    return 0;
}
