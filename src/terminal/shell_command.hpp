#pragma once

#include "platform/pty.hpp"
#include "terminal/environment.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::terminal {

// What a session starts: the shell, in a working folder, with a composed environment.
struct ShellCommand {
    std::filesystem::path working_folder;
    EnvironmentTable environment;
};

// The page's `cwd` when it is not blank and names an existing path (used exactly as sent);
// otherwise the program's HOME when it is set and valid UTF-8; otherwise ".".
std::filesystem::path choose_working_folder(const std::optional<std::string>& cwd);

// The table's SHELL when it names an executable (a name without "/" is looked up on the
// table's PATH), else "bash" found on the table's PATH, else "/bin/sh".
std::filesystem::path find_shell(const EnvironmentTable& environment);

// The start of `command`: the shell alone, in the working folder when that is an existing
// folder, else in the table's HOME when that is one, else in the program's current folder.
platform::PtyProgram shell_program(const ShellCommand& command);

} // namespace kestrune::terminal
