#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrune::testing {

// The process running `program` that `parent` started, if one runs.
std::optional<pid_t> child_running(pid_t parent, const std::filesystem::path& program);

// A process below `ancestor` (its child, or theirs) whose program file is named `name`.
std::optional<pid_t> descendant_named(pid_t ancestor, const std::string& name);

// Asks every top-level window of process `pid` to close, as a click on the close button of its
// title bar does: the window manager's WM_DELETE_WINDOW message.
aerie::Status ask_windows_to_close(pid_t pid);

// A point of a window's content, in pixels from its top left corner.
struct WindowPoint {
    int x = 0;
    int y = 0;
};

// Drags with the first mouse button held from `from` to `to` in the largest window of process
// `pid`, through the X server's test extension: real pointer input, as a user's hand gives it,
// for what the driver's own pointer actions do not reach (the toolkit's drag and drop).
aerie::Status drag_with_mouse(pid_t pid, WindowPoint from, WindowPoint to);

} // namespace kestrune::testing
