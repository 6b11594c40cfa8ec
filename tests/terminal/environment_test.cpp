/*
 * Tests how the environment for terminal shells is put together. It covers parsing one
 * `NAME=value` line, expanding `$NAME` and `${NAME}` against a given table, and layering the
 * program's variables, a machine file and a folder of user `.conf` files into a base table. It
 * then checks the terminal variables that complete_environment adds and the entry block handed to
 * the shell. A fixture writes the files into a temporary folder, and ScopedEnv sets or clears one
 * program variable for the length of a test. The last test checks the result end to end through a
 * real shell.
 */
#include "lib/dispatcher.hpp"
#include "terminal/environment.hpp"
#include "terminal/environment_file.hpp"
#include "terminal/terminal_state.hpp"
#include "terminal_test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrune::testing {
namespace {

using terminal::EnvironmentTable;

// The table covers several rules: an `export ` prefix is dropped, spaces around name and value are
// trimmed, and matching quotes are removed. A single-quoted `$` stays literal, an unmatched quote
// is kept, only the first `=` splits, and a trailing `\r` is cut. Comments, blank or unassigned
// lines, names starting with a digit or holding a dash, and empty names give no assignment.
TEST(EnvironmentFiles, ParsesOneAssignmentALine) {
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"NAME=value", {{"NAME", "value"}}},
        {"  NAME = spaced value  ", {{"NAME", "spaced value"}}},
        {"export LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}},
        {"QUOTED=\"a b\"", {{"QUOTED", "a b"}}},
        {"SINGLE='$HOME'", {{"SINGLE", "$HOME"}}},
        {"HALF=\"open", {{"HALF", "\"open"}}},
        {"EMPTY=", {{"EMPTY", ""}}},
        {"EQUALS=a=b", {{"EQUALS", "a=b"}}},
        {"WINDOWS=line\r", {{"WINDOWS", "line"}}},
        {"# COMMENT=1", std::nullopt},
        {"", std::nullopt},
        {"no assignment", std::nullopt},
        {"1BAD=x", std::nullopt},
        {"BAD-NAME=x", std::nullopt},
        {"=x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = terminal::parse_assignment(c.line);
        // ASSERT ends the test when the presence differs, so `c.expected->` below runs only when
        // both sides hold a value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
        if (parsed) {
            EXPECT_EQ(parsed->name, c.expected->first) << c.line;
            EXPECT_EQ(parsed->value, c.expected->second) << c.line;
        }
    }
}

// Unknown and empty variables expand to nothing. Braces let text follow a name directly, and a
// name stops at the first character that cannot belong to it (`-` in `$A_1-$A_1`). A `$` without a
// valid name after it, an unclosed brace or a brace around an invalid name stays as written.
TEST(EnvironmentFiles, ExpandsReferencesAgainstTheGivenVariables) {
    const EnvironmentTable variables{{"HOME", "/home/u"}, {"A_1", "one"}, {"EMPTY", ""}};
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"$HOME/bin", "/home/u/bin"},
        {"${HOME}bin", "/home/ubin"},
        {"$A_1-$A_1", "one-one"},
        {"[$MISSING][${MISSING}][$EMPTY]", "[][][]"},
        {"cost $5, 100$, $", "cost $5, 100$, $"},
        {"${unclosed", "${unclosed"},
        {"${bad-name}", "${bad-name}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal::expand_variables(c.text, variables), c.expected) << c.text;
}

// Two user files are written out of name order, and the results show them read as 10-first before
// 20-later. The `.txt` file must be ignored. The machine file also holds a comment, an invalid
// line, and USERNAME and UserName differing only in case.
struct EnvironmentFixture {
    EnvironmentFixture() {
        std::ofstream(dir / "machine") << "# machine settings\n"
                                          "MACHINE_ONLY=from machine\n"
                                          "USERNAME=machine-user\n"
                                          "UserName=machine-user\n"
                                          "PATH=/machine/bin\n"
                                          "SHARED=machine\n"
                                          "RAW=$HOME\n"
                                          "not an assignment\n";
        std::filesystem::create_directories(dir / "user");
        std::ofstream(dir / "user" / "20-later.conf") << "SHARED=later\nUSERNAME=user-name\n";
        std::ofstream(dir / "user" / "10-first.conf")
            << "PATH=/user/bin\n"
               "SHARED=first\n"
               "EXPANDED=${FIXTURE_BASE}/x:$FIXTURE_BASE\n";
        std::ofstream(dir / "user" / "99-ignored.txt") << "IGNORED=1\n";
    }

    // The machine file path comes first, then the user folder; the folder may also be
    // std::nullopt, as a later test passes.
    terminal::EnvironmentSources sources() const { return {dir / "machine", dir / "user"}; }

    TempDir dir;
};

// PATH joins the machine and user values with `:` to give "/machine/bin:/user/bin". SHARED is
// replaced in turn by machine, first and later, so "later" is left. RAW from the machine file
// stays unexpanded, while EXPANDED from a user file is expanded against FIXTURE_BASE. UserName,
// set only in the machine file, is absent.
TEST(ShellEnvironment, BaseComesFromProgramThenMachineThenUserFiles) {
    EnvironmentFixture fixture;
    ScopedEnv base("FIXTURE_BASE", "/base");
    // Clearing PATH and USERNAME in the program leaves the files as their only source.
    ScopedEnv path("PATH", std::nullopt);
    ScopedEnv username("USERNAME", std::nullopt);
    ScopedEnv shared("SHARED", "program");

    auto table = terminal::build_base_environment(fixture.sources());
    EXPECT_EQ(table["MACHINE_ONLY"], "from machine");
    EXPECT_EQ(table["RAW"], "$HOME");
    EXPECT_EQ(table["EXPANDED"], "/base/x:/base");
    EXPECT_EQ(table["PATH"], "/machine/bin:/user/bin");
    EXPECT_EQ(table["SHARED"], "later");
    EXPECT_EQ(table["USERNAME"], "user-name");
    EXPECT_EQ(table.count("UserName"), 0u);
    EXPECT_EQ(table.count("IGNORED"), 0u);
    EXPECT_EQ(table["FIXTURE_BASE"], "/base");
}

// After complete_environment, the program's PATH and SHARED are the values left. TERM and
// COLORTERM are replaced, whatever the program set.
TEST(ShellEnvironment, ProgramVariablesWinAndTerminalVariablesAreSet) {
    EnvironmentFixture fixture;
    ScopedEnv path("PATH", "/program/bin");
    ScopedEnv shared("SHARED", "program");
    ScopedEnv term("TERM", "dumb");
    ScopedEnv color("COLORTERM", "no");

    auto table = terminal::build_base_environment(fixture.sources());
    terminal::complete_environment(table);
    EXPECT_EQ(table["PATH"], "/program/bin");
    EXPECT_EQ(table["SHARED"], "program");
    EXPECT_EQ(table["MACHINE_ONLY"], "from machine");
    EXPECT_EQ(table["TERM"], "xterm-256color");
    EXPECT_EQ(table["COLORTERM"], "truecolor");

    auto block = terminal::environment_block(table);
    // A missing entry gets the block's size as its position, so the ordering checks below also
    // catch an absent entry.
    auto position = [&](const std::string& entry) {
        return std::find(block.begin(), block.end(), entry) - block.begin();
    };
    EXPECT_LT(position("COLORTERM=truecolor"), position("PATH=/program/bin"));
    EXPECT_LT(position("PATH=/program/bin"), position("TERM=xterm-256color"));
}

// With neither source readable, the table equals the program environment exactly; ONLY_PROGRAM
// makes sure that environment holds a known variable.
TEST(ShellEnvironment, UnreadableSourcesAreSkipped) {
    ScopedEnv marker("ONLY_PROGRAM", "1");
    auto table = terminal::build_base_environment({"/nonexistent/environment", "/nonexistent/dir"});
    EXPECT_EQ(table, terminal::program_environment());
}

// With no user folder given and XDG_CONFIG_HOME unset, files are read from
// `$HOME/.config/environment.d`.
TEST(ShellEnvironment, UserFilesDefaultToTheConfigFolderOfHome) {
    TempDir home;
    std::filesystem::create_directories(home / ".config" / "environment.d");
    std::ofstream(home / ".config" / "environment.d" / "a.conf") << "FROM_HOME_CONFIG=yes\n";
    ScopedEnv home_variable("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    auto table = terminal::build_base_environment({"/nonexistent/environment", std::nullopt});
    EXPECT_EQ(table["FROM_HOME_CONFIG"], "yes");
}

TEST(ShellEnvironment, TheShellGetsTheComposedEnvironment) {
    EnvironmentFixture fixture;
    ScopedEnv shared("SHARED", "program");
    ScopedEnv term("TERM", "dumb");
    TestPage page([&](aerie::Builder& builder) {
        builder.manage(std::make_shared<terminal::TerminalState>(fixture.sources()))
            .invoke_handler(invoke_dispatch);
    });
    auto id = create_session(page);
    // Each field shows a different layer: the machine file, the program, and the two terminal
    // variables.
    type_line(page, id, "echo \"<$MACHINE_ONLY|$SHARED|$TERM|$COLORTERM>\"");
    EXPECT_TRUE(wait_for_output(page, id, "<from machine|program|xterm-256color|truecolor>"))
        << terminal_output(page, id);
}

} // namespace
} // namespace kestrune::testing
