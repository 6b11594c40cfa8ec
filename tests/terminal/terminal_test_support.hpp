#pragma once

#include "test_page.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::testing {

// Everything the session `id` has sent as `terminal:data`, in order.
std::string terminal_output(TestPage& page, const std::string& id);
std::size_t terminal_event_count(TestPage& page, const std::string& id);

// Waits until the output of `id` contains `needle`.
bool wait_for_output(TestPage& page, const std::string& id, const std::string& needle,
                     std::chrono::milliseconds timeout = 20s);

// Creates a session and answers its id; fails the test when the call fails.
std::string create_session(TestPage& page, const std::optional<std::string>& cwd = std::nullopt);

// Types `line` and Enter into the session.
void type_line(TestPage& page, const std::string& id, const std::string& line);

// The processes whose parent is this process, zombies included.
std::vector<pid_t> child_processes();
// Waits until this process has no child processes left.
bool wait_for_no_children(std::chrono::milliseconds timeout = 20s);

std::size_t open_descriptor_count();

} // namespace kestrune::testing
