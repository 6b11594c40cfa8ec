#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

struct ChildCommand {
    // The program and its arguments. A program name without "/" is looked up on PATH.
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> working_dir;
    // The whole environment of the child, as "NAME=value"; unset: the program's own.
    std::optional<std::vector<std::string>> environment;
};

struct ChildOutput {
    // The exit status, or 128 plus the signal number for a child ended by a signal.
    int exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs a child with standard input empty, reads both of its outputs to the end and waits for
// it. Fails with the I/O error text only when the child cannot be started.
aerie::Result<ChildOutput> run_captured(const ChildCommand& command);

// The same run, with standard output handed to `on_output` piece by piece as it arrives (the
// answer's `stdout_bytes` stays empty), so that it can be worked on while the child runs.
aerie::Result<ChildOutput> run_streaming(const ChildCommand& command,
                                         const std::function<void(std::string_view)>& on_output);
// The same with standard error handed to `on_errors` too (`stderr_bytes` stays empty).
aerie::Result<ChildOutput> run_streaming(const ChildCommand& command,
                                         const std::function<void(std::string_view)>& on_output,
                                         const std::function<void(std::string_view)>& on_errors);

} // namespace kestrune::platform
