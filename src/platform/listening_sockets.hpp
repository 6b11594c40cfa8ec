#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::platform {

// The kernel's number for a socket, as /proc shows it ("socket:[<inode>]").
using SocketInode = std::uint64_t;

struct ListeningSocket {
    std::uint16_t port = 0;
    SocketInode inode = 0;

    friend bool operator==(const ListeningSocket&, const ListeningSocket&) = default;
};

// One line of /proc/net/tcp or /proc/net/tcp6: the socket when the line is one of a listening
// socket with a well-formed local port and inode, nothing otherwise (the header among others).
std::optional<ListeningSocket> parse_tcp_table_line(std::string_view line);

// The listening TCP sockets of the IPv4 table and then of the IPv6 table, each in the kernel's
// order. A table that cannot be read adds nothing.
std::vector<ListeningSocket> read_listening_sockets();

} // namespace kestrune::platform
