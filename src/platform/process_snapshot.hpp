#pragma once

#include "platform/listening_sockets.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrune::platform {

using ProcessId = std::uint32_t;

struct ProcessInfo {
    // The kernel's short name of the process (its "comm").
    std::string name;
    // The command-line arguments; empty for kernel threads, zombies and unreadable processes.
    std::vector<std::string> arguments;

    // The arguments joined by single spaces.
    std::string command_line() const;
};

// The processes running at one moment, as /proc lists them (threads are not listed).
class ProcessSnapshot {
public:
    static ProcessSnapshot take();

    bool contains(ProcessId pid) const;
    const std::vector<ProcessId>& ids() const { return ids_; }

    // The name and command line of a listed process, read from /proc (invalid UTF-8 becomes
    // U+FFFD); nothing for a process not listed or no longer readable.
    std::optional<ProcessInfo> find(ProcessId pid) const;

    // For each of `inodes`, the first listed process that holds the socket open. Every
    // process's descriptors are read at most once, and no further once every socket is found;
    // a socket held by no process this user may look into has no entry.
    std::unordered_map<SocketInode, ProcessId>
    socket_owners(const std::unordered_set<SocketInode>& inodes) const;

private:
    std::vector<ProcessId> ids_; // ascending
};

} // namespace kestrune::platform
