/*
 * Joins a process snapshot with the listening sockets: socket inodes are gathered, mapped to their
 * owning processes, reduced to one owner per port, and each port becomes one item.
 */
#include "ports/local_servers.hpp"

#include "platform/listening_sockets.hpp"
#include "platform/process_snapshot.hpp"
#include "ports/port_table.hpp"

namespace kestrune::ports {

std::vector<ProcessItem> list_local_servers() {
    const auto snapshot = platform::ProcessSnapshot::take();
    const auto sockets = platform::read_listening_sockets();
    std::unordered_set<platform::SocketInode> inodes;
    for (const auto& socket : sockets)
        inodes.insert(socket.inode);
    const auto table = owners_by_port(sockets, snapshot.socket_owners(inodes));

    std::vector<ProcessItem> items;
    // The table holds one entry per port, so it gives the exact count of items.
    items.reserve(table.size());
    for (const auto& [port, pid] : table)
        items.push_back(make_process_item(port, pid, snapshot.find(pid)));
    return items;
}

} // namespace kestrune::ports
