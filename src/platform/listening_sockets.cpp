/*
 * Finds the listening TCP sockets by reading the kernel's socket tables under /proc.
 * `read_listening_sockets` reads each table whole and cuts it into lines. It hands each line to
 * `parse_tcp_table_line`, which keeps the line only when its state is listen and its port and
 * inode parse.
 */
#include "platform/listening_sockets.hpp"

#include "platform/whole_file.hpp"

#include <array>
#include <charconv>

namespace kestrune::platform {
namespace {

// The kernel's code for TCP_LISTEN in the "st" column.
constexpr std::string_view listen_state = "0A";

// The columns up to the inode: "sl local_address rem_address st tx:rx tr:when retrnsmt uid
// timeout inode".
constexpr std::size_t local_address_column = 1;
constexpr std::size_t state_column = 3;
constexpr std::size_t inode_column = 9;

// Accepts only text that is wholly a number in `base` and fits `Number`: "1F90" in base 16 gives
// 8080, while "", "1F9G" or a port above 0xFFFF give nothing.
template <class Number> std::optional<Number> parse_whole(std::string_view text, int base) {
    Number value{};
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ListeningSocket> parse_tcp_table_line(std::string_view line) {
    std::array<std::string_view, inode_column + 1> columns;
    std::size_t count = 0;
    std::size_t at = 0;
    // Only the first ten columns are cut out, so columns after the inode are never looked at; a
    // line with fewer than ten columns has no socket.
    while (count < columns.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::size_t end = line.find_first_of(" \t\n", at);
        columns[count++] = line.substr(at, end - at);
        at = end;
    }
    if (columns[state_column] != listen_state)
        return std::nullopt;
    std::string_view local = columns[local_address_column];
    // The port is what follows the last colon, so the same split also serves the long addresses of
    // the IPv6 table; for example "00000000:0050" gives port 0x50, that is 80.
    std::size_t colon = local.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto port = parse_whole<std::uint16_t>(local.substr(colon + 1), 16);
    auto inode = parse_whole<SocketInode>(columns[inode_column], 10);
    // A socket on its way out shows inode 0; no process holds it any more.
    if (!port || !inode || *inode == 0)
        return std::nullopt;
    return ListeningSocket{*port, *inode};
}

std::vector<ListeningSocket> read_listening_sockets() {
    std::vector<ListeningSocket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_whole_file(table);
        if (!text)
            continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            if (auto socket = parse_tcp_table_line(rest.substr(0, end)))
                sockets.push_back(*socket);
            // A last line without a newline ends the loop by removing everything that is left.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
    }
    return sockets;
}

} // namespace kestrune::platform
