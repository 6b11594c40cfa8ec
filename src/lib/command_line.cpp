/*
 * Turns the program's own arguments into one action and carries it out before any window exists.
 * `read_command_line` only classifies the arguments; `answer_command_line` prints help, the
 * version or a refusal and ends the process, or returns so that start-up can go on. The help and
 * version texts are built from the compiled-in configuration.
 */
#include "lib/command_line.hpp"

#include "config/application.hpp"
#include "framework/gtk/automation.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrune {
namespace {

constexpr int refused_exit_status = 2;

CommandLine refused(std::string why) {
    return {CommandLine::Action::refuse, std::move(why)};
}

} // namespace

CommandLine read_command_line(std::span<const std::string> arguments) {
    bool help = false, version = false, options_ended = false;
    for (const std::string& argument : arguments) {
        // Any operand ends reading with a refusal: every argument after `--`, an empty string, a
        // lone `-`, or a word without a leading dash. So `--help extra` is refused even though
        // `--help` came first.
        if (options_ended || argument.empty() || argument == "-" || argument[0] != '-')
            return refused("unexpected argument '" + argument + "'");
        if (argument == "--")
            options_ended = true;
        else if (argument == "-h" || argument == "--help")
            help = true;
        else if (argument == "--version")
            version = true;
        else if (argument != aerie::gtk::automation_argument)
            return refused("unknown option '" + argument + "'");
    }
    // With both `--help` and `--version`, help wins.
    if (help)
        return {CommandLine::Action::print_help, {}};
    if (version)
        return {CommandLine::Action::print_version, {}};
    return {};
}

std::string usage_text() {
    const std::string program(config::package_name);
    return "Usage: " + program + " [OPTION...]\n" + std::string(config::description) +
           ", in one window.\n\n"
           "Options:\n"
           "  -h, --help        print this help and exit\n"
           "      --version     print the name and version and exit\n"
           "      --automation  let a WebDriver session control the window (WebKitWebDriver\n"
           "                    starts the program with it)\n\n"
           "The standard GTK options, such as --display, are accepted as well.\n";
}

std::string version_text() {
    return std::string(config::product_name) + " " + std::string(config::version) + "\n";
}

void answer_command_line(std::span<const std::string> arguments) {
    const CommandLine asked = read_command_line(arguments);
    // `open_window` returns without writing to standard output, so start-up goes on.
    switch (asked.action) {
    case CommandLine::Action::open_window:
        return;
    case CommandLine::Action::print_help:
        std::fputs(usage_text().c_str(), stdout);
        break;
    case CommandLine::Action::print_version:
        std::fputs(version_text().c_str(), stdout);
        break;
    case CommandLine::Action::refuse:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                     std::string(config::package_name).c_str(), asked.refusal.c_str(),
                     std::string(config::package_name).c_str());
        // A refusal exits with status 2 at once; only the two printing cases reach the flush
        // below.
        std::exit(refused_exit_status);
    }
    // A closed or full standard output is a failure, as for any command that prints.
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

} // namespace kestrune
