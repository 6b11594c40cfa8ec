#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace kestrune::testing {

// The process running `program` that `parent` started, if one runs.
std::optional<pid_t> child_running(pid_t parent, const std::filesystem::path& program);

// Asks every top-level window of process `pid` to close, as a click on the close button of its
// title bar does: the window manager's WM_DELETE_WINDOW message.
aerie::Status ask_windows_to_close(pid_t pid);

} // namespace kestrune::testing
