#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::testing {

// A field of /proc/<process>/status in KiB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
inline long status_kib(const std::string& field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The children of every thread of `pid`.
inline std::set<pid_t> child_processes(pid_t pid) {
    std::set<pid_t> children;
    std::error_code failed;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;)
            children.insert(child);
    }
    return children;
}

// The name the system gives process `pid` (its first 15 bytes).
inline std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The web processes `program` started (WebKit names them "WebKitWebProcess").
inline std::vector<pid_t> web_processes(pid_t program) {
    std::vector<pid_t> found;
    for (pid_t child : child_processes(program))
        if (process_name(child).starts_with("WebKitWebProces"))
            found.push_back(child);
    return found;
}

// The descriptors process `pid` holds open.
inline std::size_t open_descriptor_count(pid_t pid) {
    std::error_code failed;
    std::size_t count = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed);
         !failed && it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

} // namespace kestrune::testing
