#pragma once

#include "ports/process_item.hpp"

#include <vector>

namespace kestrune::ports {

// Every port a process listens on for TCP (IPv4 and IPv6), with the process that holds it,
// sorted by port.
std::vector<ProcessItem> list_local_servers();

} // namespace kestrune::ports
