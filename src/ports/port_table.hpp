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

// One owner per port, sorted by port: the owner of the first of `sockets` on that port whose
// owner is known. Sockets without an owner in `owners` are left out.
std::vector<PortOwner>
owners_by_port(const std::vector<platform::ListeningSocket>& sockets,
               const std::unordered_map<platform::SocketInode, platform::ProcessId>& owners);

} // namespace kestrune::ports
