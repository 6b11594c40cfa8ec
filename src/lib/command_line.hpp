#pragma once

#include <span>
#include <string>

namespace kestrune {

// What the command line asks of the program. Only `open_window` starts it; the others are
// answered on the terminal without a window.
struct CommandLine {
    enum class Action { open_window, print_help, print_version, refuse };
    Action action = Action::open_window;
    // Why the arguments were refused.
    std::string refusal;
};

// Reads the program's own arguments (without the program's name, and after the toolkit has
// taken its standard options). A refused argument wins over --help and --version, as with
// getopt; the program takes no operands.
CommandLine read_command_line(std::span<const std::string> arguments);

// The text --help prints.
std::string usage_text();

// The text --version prints: the product's name and version.
std::string version_text();

// Answers --help, --version and refused arguments on the terminal and ends the process (exit
// status 0, or 2 for a refusal, as for any command-line program); returns when the window is to
// open.
void answer_command_line(std::span<const std::string> arguments);

} // namespace kestrune
