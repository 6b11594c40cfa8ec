#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The environment a session's shell starts with: the program's own environment refreshed from
// the machine's and the user's environment files, the program's variables laid over it again,
// then the variables that describe the page's terminal.
namespace kestrune::terminal {

// Variable values by name. Names are case-sensitive and kept in the order of their bytes.
using EnvironmentTable = std::map<std::string, std::string>;

struct EnvironmentSources {
    // The machine's environment: plain "NAME=value" lines, values taken as written.
    std::filesystem::path machine_file = "/etc/environment";
    // The folder of the user's "*.conf" files, whose values expand "$NAME" and "${NAME}".
    // Unset: "environment.d" in $XDG_CONFIG_HOME, or in ~/.config without it.
    std::optional<std::filesystem::path> user_folder;
};

// The program's environment at this moment. An entry is split at its first "=" after the
// first character; an entry without one is left out.
EnvironmentTable program_environment();

// The program's environment, then the machine's variables (USERNAME in any letter case left
// out), then the user's, a user PATH joined onto the PATH so far with ":".
EnvironmentTable build_base_environment(const EnvironmentSources& sources);

// Lays the program's environment over `table` once more, then sets TERM and COLORTERM.
void complete_environment(EnvironmentTable& table);

// The table as "NAME=value" entries, in table order.
std::vector<std::string> environment_block(const EnvironmentTable& table);

} // namespace kestrune::terminal
