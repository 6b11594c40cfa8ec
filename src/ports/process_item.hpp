#pragma once

#include "framework/core/json.hpp"
#include "platform/process_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::ports {

// One listening port as the command center lists it.
struct ProcessItem {
    std::string id;
    std::uint16_t port = 0;
    platform::ProcessId pid = 0;
    std::string name;
    std::string url;
    std::string status;
    std::string command;
    std::optional<std::string> framework;
};

// The item for `port`, held by `pid`, whose name and command line are `owner` (nothing when
// the process could not be read: it is then "unknown").
ProcessItem make_process_item(std::uint16_t port, platform::ProcessId pid,
                              const std::optional<platform::ProcessInfo>& owner);

// Members in declared order; `framework` left out when there is none.
aerie::OrderedJson to_json(const ProcessItem& item);

} // namespace kestrune::ports
