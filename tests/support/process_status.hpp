#pragma once

#include <fstream>
#include <string>

namespace kestrune::testing {

// A field of /proc/<process>/status in KiB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
inline long status_kib(const std::string& field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

} // namespace kestrune::testing
