/*
 * Tests how the program reads its arguments, in two ways. The first feeds argument lists straight
 * to read_command_line and checks the chosen action and the exact refusal text. The second runs
 * the built program as a child, with the display variables removed from its environment, and
 * checks its exit code, standard output and standard error. The help it prints must equal
 * usage_text(), and the version line must be built from config::product_name and config::version,
 * so those must stay in step with what the program prints.
 */
#include "config/application.hpp"
#include "lib/command_line.hpp"
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

// The process environment, a null-terminated array of "NAME=value" strings that
// environment_without_display walks.
extern char** environ;

namespace kestrune {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, OwnOptionsAndRefusals) {
    // One row of the table: the arguments given, the action expected and the refusal text
    // expected, which is empty when nothing is refused.
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string refusal;
    };
    // The rows expect that every argument after "--" counts as a plain argument, so "--help"
    // placed there is refused as unexpected, and an empty string is a plain argument too.
    const std::vector<Case> cases = {
        {{}, Action::open_window, ""},
        {{"--automation"}, Action::open_window, ""},
        {{"--"}, Action::open_window, ""},
        {{"-h"}, Action::print_help, ""},
        {{"--help"}, Action::print_help, ""},
        {{"--version"}, Action::print_version, ""},
        {{"--automation", "--help"}, Action::print_help, ""},
        {{"--version", "--help"}, Action::print_help, ""},
        {{"--bogus"}, Action::refuse, "unknown option '--bogus'"},
        {{"-x"}, Action::refuse, "unknown option '-x'"},
        {{"--help=all"}, Action::refuse, "unknown option '--help=all'"},
        {{"--Version"}, Action::refuse, "unknown option '--Version'"},
        {{"-hv"}, Action::refuse, "unknown option '-hv'"},
        // A refusal wins over a request for help, wherever it stands.
        {{"--help", "--bogus"}, Action::refuse, "unknown option '--bogus'"},
        {{"notes.md"}, Action::refuse, "unexpected argument 'notes.md'"},
        {{"-"}, Action::refuse, "unexpected argument '-'"},
        {{""}, Action::refuse, "unexpected argument ''"},
        {{"--", "--help"}, Action::refuse, "unexpected argument '--help'"},
    };
    for (const Case& c : cases) {
        // The arguments are shown in brackets so an empty one stays visible in a failure message;
        // {"", "x"} is shown as "[][x]".
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += "[" + argument + "]";
        const CommandLine read = read_command_line(c.arguments);
        EXPECT_EQ(read.action, c.action) << shown;
        EXPECT_EQ(read.refusal, c.refusal) << shown;
    }
}

// The program's environment without a display: a window it tried to open would end it with
// an error instead of the answer.
std::vector<std::string> environment_without_display() {
    std::vector<std::string> kept;
    // The loop stops at the null pointer that ends environ.
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // The '=' is part of the prefix, so a variable such as "DISPLAY_SCALE=2", whose name only
        // begins with DISPLAY, is kept.
        if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY="))
            kept.push_back(variable);
    }
    return kept;
}

platform::ChildOutput run_program(std::vector<std::string> arguments) {
    // The program's path becomes argv[0]; `arguments` is taken by value, so this insert changes
    // only the local copy.
    arguments.insert(arguments.begin(), KESTRUNE_PROGRAM);
    auto output = platform::run_captured({arguments, std::nullopt, environment_without_display()});
    EXPECT_TRUE(output) << output.error();
    // When the child did not start, the expectation above has already failed; exit code -1 and
    // empty outputs let the checks that follow fail visibly as well.
    return output ? *output : platform::ChildOutput{-1, {}, {}};
}

TEST(CommandLine, TheProgramAnswersOnTheTerminalWithoutAWindow) {
    // Both spellings must print exactly the usage text, and nothing on standard error.
    for (const std::string help : {"--help", "-h"}) {
        const auto answer = run_program({help});
        EXPECT_EQ(answer.exit_code, 0) << help << ": " << answer.stderr_bytes;
        EXPECT_EQ(answer.stdout_bytes, usage_text()) << help;
        EXPECT_EQ(answer.stderr_bytes, "") << help;
    }
    EXPECT_TRUE(usage_text().starts_with("Usage: kestrune-desktop [OPTION...]\n"));
    for (const char* option : {"--help", "--version", "--automation"})
        EXPECT_NE(usage_text().find(option), std::string::npos) << option;

    const auto version = run_program({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.stderr_bytes;
    EXPECT_EQ(version.stdout_bytes,
              std::string(config::product_name) + " " + std::string(config::version) + "\n");

    // The toolkit's own options are the toolkit's: they are no refusal.
    EXPECT_EQ(run_program({"--display=:999", "--version"}).exit_code, 0);

    const auto refused = run_program({"--bogus"});
    // A refusal exits with 2, writes nothing to standard output, and on standard error gives the
    // reason followed by a hint.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.stdout_bytes, "");
    EXPECT_EQ(refused.stderr_bytes, "kestrune-desktop: unknown option '--bogus'\n"
                                    "Try 'kestrune-desktop --help' for more information.\n");
}

} // namespace
} // namespace kestrune
