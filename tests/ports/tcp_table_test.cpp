/*
 * Tests two pure steps of the port listing. `parse_tcp_table_line` turns one line of a kernel TCP
 * table into the port and socket inode of a listener, or nothing. `owners_by_port` joins such
 * sockets with a map from inode to pid and returns one owner per port, sorted by port. A port with
 * no owner the map knows gets pid 0.
 */
#include "platform/listening_sockets.hpp"
#include "ports/port_table.hpp"

#include <gtest/gtest.h>
#include <ostream>

namespace kestrune::ports {

// Lets gtest print a PortOwner readably in failure messages; it must be in the type's namespace
// for gtest to find it.
void PrintTo(const PortOwner& owner, std::ostream* out) {
    *out << "{port " << owner.port << ", pid " << owner.pid << "}";
}

} // namespace kestrune::ports

namespace {

using kestrune::platform::ListeningSocket;
using kestrune::platform::parse_tcp_table_line;
using kestrune::ports::owners_by_port;
using kestrune::ports::PortOwner;

// Only lines in state "0A" give a result; the port is the hex after the colon of the local
// address, for example 0CEA for 3306.
TEST(TcpTable, LinesOfListeningSocketsGiveTheirPortAndInode) {
    const struct {
        const char* line;
        std::optional<ListeningSocket> socket;
    } cases[] = {
        {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode",
         std::nullopt},
        {"   0: 0100007F:0CEA 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0     "
         "   0 23456 1 0000000000000000 100 0 0 10 0",
         ListeningSocket{3306, 23456}},
        {"   1: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 00:00000000 00000000  1000        0 777 1 0000000000000000 100 0 0 "
         "10 0",
         ListeningSocket{8080, 777}},
        {"   2: 0100007F:FFFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 9",
         ListeningSocket{65535, 9}},
        // An established connection, not a listener.
        {"   3: 0100007F:0CEA 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000 0 0 888 1",
         std::nullopt},
        // Ports and inodes that do not parse.
        {"   4: 0100007F:1FFFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5",
         std::nullopt},
        {"   5: 0100007F:ZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5",
         std::nullopt},
        {"   6: 0100007F 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5",
         std::nullopt},
        {"   7: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 x5",
         std::nullopt},
        // A listener being torn down has no inode any more.
        {"   8: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 0",
         std::nullopt},
        {"   9: 0100007F:0050 00000000:0000 0A 00000000:00000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_tcp_table_line(c.line), c.socket) << c.line;
}

// The first socket in input order whose inode has an owner decides. Port 3000 goes to pid 100
// (inode 11) rather than 200. For port 443, inode 21 has no owner and inode 22 gives pid 4.
TEST(TcpTable, EveryPortIsHeldByTheFirstKnownOwnerOfItsSockets) {
    const std::vector<ListeningSocket> sockets = {
        {3000, 11}, {3000, 12}, // the same port on two addresses
        {443, 21},              // held by no process this user can see
        {80, 31},   {443, 22},  {80, 32},
    };
    const std::unordered_map<kestrune::platform::SocketInode, kestrune::platform::ProcessId>
        owners = {{11, 100}, {12, 200}, {22, 4}, {31, 7}, {32, 8}};
    EXPECT_EQ(owners_by_port(sockets, owners),
              (std::vector<PortOwner>{{80, 7}, {443, 4}, {3000, 100}}));
    // Sockets of processes this user cannot look into still hold their port, without an owner.
    const std::vector<ListeningSocket> unreadable = {{5432, 41}, {6379, 51}, {80, 31}};
    EXPECT_EQ(owners_by_port(unreadable, owners),
              (std::vector<PortOwner>{{80, 7}, {5432, 0}, {6379, 0}}));
    // With an empty owner map, every port is still listed once, with pid 0.
    EXPECT_EQ(owners_by_port(sockets, {}), (std::vector<PortOwner>{{80, 0}, {443, 0}, {3000, 0}}));
}

} // namespace
