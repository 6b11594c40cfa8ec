#pragma once

#include "ports/process_item.hpp"

#include <vector>

namespace kestrune::ports {

// Every port a process listens on for TCP (IPv4 and IPv6), with the process that holds it,
// sorted by port. A port held by a process this user may not look into (another user's) is
// listed all the same, with process id 0 and "unknown" for its name and command.
std::vector<ProcessItem> list_local_servers();

} // namespace kestrune::ports
