/*
 * Reduces listening sockets to one row per port, keeping the first known owner, and sorts the rows
 * by port.
 */
#include "ports/port_table.hpp"

#include <algorithm>

namespace kestrune::ports {

std::vector<PortOwner>
owners_by_port(const std::vector<platform::ListeningSocket>& sockets,
               const std::unordered_map<platform::SocketInode, platform::ProcessId>& owners) {
    std::unordered_map<std::uint16_t, platform::ProcessId> first_owner;
    for (const auto& socket : sockets) {
        auto owner = owners.find(socket.inode);
        // try_emplace adds a port as no_known_owner only the first time; an owner is set only
        // while still unknown. Example: sockets on port 3000 with owners unknown, 41, 57 give 41.
        auto [entry, added] = first_owner.try_emplace(socket.port, no_known_owner);
        if (owner != owners.end() && entry->second == no_known_owner)
            entry->second = owner->second;
    }
    std::vector<PortOwner> table;
    table.reserve(first_owner.size());
    for (const auto& [port, pid] : first_owner)
        table.push_back({port, pid});
    std::sort(table.begin(), table.end(),
              [](const PortOwner& a, const PortOwner& b) { return a.port < b.port; });
    return table;
}

} // namespace kestrune::ports
