#pragma once

#include "platform/listening_sockets.hpp"
#include "platform/process_snapshot.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestrune::ports {

struct PortOwner {
    std::uint16_t port = 0;
    platform::ProcessId pid = 0;

    friend bool operator==(const PortOwner&, const PortOwner&) = default;
};

// The process id of a port whose sockets no readable source ties to a process (one of
// another user, whose descriptors this user may not read). No process has it, so nothing
// can be stopped through it.
constexpr platform::ProcessId no_known_owner = 0;

// One entry per port of `sockets`, sorted by port: the owner of the first socket on that port
// whose owner is in `owners`, or `no_known_owner` when none is.
std::vector<PortOwner>
owners_by_port(const std::vector<platform::ListeningSocket>& sockets,
               const std::unordered_map<platform::SocketInode, platform::ProcessId>& owners);

} // namespace kestrune::ports
