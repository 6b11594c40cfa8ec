/*
 * Runs shell commands through installer_check_command and installer_run_install and checks the
 * JSON record each returns: success, installed, the trimmed output and error text, the exit code
 * and duration_ms. Every case goes through both commands, and the two records must match apart
 * from the duration. Other tests check the exact serialized text of the record, multi-megabyte
 * outputs, the error when the shell itself cannot start, argument errors, and that a long install
 * does not hold up other commands.
 */
#include "installer/command_runner.hpp"
#include "platform/os_error.hpp"
#include "test_page.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

using kestrune::testing::TempDir;
using kestrune::testing::TestPage;

// One row of expected results: the command text, and the success flag, output, error and exit code
// the record should carry.
struct RunCase {
    const char* command;
    bool success;
    const char* output;
    const char* error;
    int exit_code;
};

TEST(InstallCommands, ReportTheChildsOutcome) {
    // From the cases: a child killed by a signal reports 128 plus the signal number, so kill -9
    // gives 137. Output and error are trimmed at both ends, so ' out ' becomes "out". The byte
    // that is not UTF-8 is replaced, not dropped. $0 shows the command runs under /bin/sh, and
    // quoted words stay single arguments.
    const RunCase cases[] = {
        {"printf 'ok\\n'", true, "ok", "", 0},
        {"exit 1", false, "", "", 1},
        {"exit 255", false, "", "", 255},
        {"kill -9 $$", false, "", "", 128 + 9},
        {"kill -TERM $$", false, "", "", 128 + 15},
        {"echo ' out '; echo ' failed ' >&2; exit 7", false, "out", "failed", 7},
        // U+3000 and U+00A0 are white space too; the byte 0xFF is not UTF-8.
        {"printf '\\343\\200\\200 a\\377b \\302\\240'", true,
         "a\xEF\xBF\xBD"
         "b",
         "", 0},
        // A child that reads its input gets an empty one at once.
        {"cat", true, "", "", 0},
        {"printf '%s|' \"a b\" 'c \"d\"' \"$0\"", true, "a b|c \"d\"|/bin/sh|", "", 0},
    };
    TestPage page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto checked = page.call("installer_check_command", aerie::Json{{"command", c.command}});
        auto installed = page.call("installer_run_install", aerie::Json{{"command", c.command}});
        ASSERT_TRUE(checked.ok) << checked.error();
        ASSERT_TRUE(installed.ok) << installed.error();
        EXPECT_EQ(checked.value["success"], c.success);
        EXPECT_EQ(checked.value["installed"], c.success);
        EXPECT_EQ(checked.value["output"], c.output);
        EXPECT_EQ(checked.value["error"], c.error);
        EXPECT_EQ(checked.value["exit_code"], c.exit_code);
        // The duration changes from run to run, so it is removed before the two records are
        // compared whole.
        checked.value.erase("duration_ms");
        installed.value.erase("duration_ms");
        EXPECT_EQ(checked.value, installed.value);
    }
}

TEST(InstallCommands, RecordIsCompactWithMembersInOrder) {
    TestPage page;
    auto answer =
        page.call("installer_check_command", aerie::Json{{"command", "sleep 0.2; echo done"}});
    ASSERT_TRUE(answer.ok) << answer.error();
    std::smatch parts;
    // answer.text is the raw serialized answer. It must have no spaces and the members in this
    // order. The sleep of 0.2 s makes duration_ms at least 200.
    ASSERT_TRUE(std::regex_match(answer.text, parts,
                                 std::regex(R"(\{"success":true,"installed":true,"output":"done",)"
                                            R"("error":"","exit_code":0,"duration_ms":(\d+)\})")))
        << answer.text;
    EXPECT_GE(std::stoull(parts[1]), 200u);
}

// Outputs of some MB, beyond the first pages they are gathered in, come back whole and exact,
// characters that JSON escapes included.
TEST(InstallCommands, LargeOutputsComeBackWholeAndExact) {
    // Builds exactly the 100000 lines the awk program prints, each with a quote, a backslash and a
    // tab that JSON must escape. The final line feed is dropped because output is trimmed.
    std::string lines;
    char line[64];
    for (int i = 1; i <= 100000; ++i) {
        std::snprintf(line, sizeof line, "line %05d \"q\" \\ \t|\n", i);
        lines += line;
    }
    lines.pop_back();
    TestPage page;
    auto run = page.call(
        "installer_run_install",
        aerie::Json{{"command", "awk 'BEGIN { for (i = 1; i <= 100000; i++) printf \"line %05d "
                                "\\\"q\\\" \\\\ \\t|\\n\", i }'; head -c 3000000 "
                                "/dev/zero | tr '\\0' e >&2"}});
    ASSERT_TRUE(run.ok) << run.error();
    EXPECT_EQ(run.value["output"], lines);
    EXPECT_EQ(run.value["error"], std::string(3000000, 'e'));
    EXPECT_EQ(run.value["success"], true);
}

TEST(InstallCommands, ShellThatCannotStartIsTheOnlyError) {
    // A shell path that does not exist is the one case where run_install_command fails instead of
    // giving a record, and its error is the system text for ENOENT.
    auto run = kestrune::installer::run_install_command("true", "/nonexistent/bin/sh");
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), kestrune::platform::os_error_text(ENOENT));

    TestPage page;
    // A missing command member and a command of the wrong type are both rejected while the
    // arguments are decoded.
    auto missing = page.call("installer_run_install", aerie::Json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error().starts_with("invalid args `command` for command "
                                            "`installer_run_install`"))
        << missing.error();
    auto wrong_type = page.call("installer_check_command", aerie::Json{{"command", 5}});
    EXPECT_FALSE(wrong_type.ok);
}

TEST(InstallCommands, LongRunDoesNotHoldBackOtherCommands) {
    TempDir dir;
    auto go = dir / "go";
    TestPage page;
    // The install loops until the go path exists. create_directories makes it as a folder, which
    // still passes the shell's -e test.
    auto waiting = page.call_async(
        "installer_run_install",
        aerie::Json{{"command", "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done"}});
    auto other = page.call("installer_check_command", aerie::Json{{"command", "echo meanwhile"}});
    EXPECT_EQ(other.value["output"], "meanwhile");
    EXPECT_TRUE(page.call("installer_get_diagnostics").ok);
    // With a zero wait the install must still be pending, so the two answers above came back while
    // it was running.
    EXPECT_NE(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    std::filesystem::create_directories(go);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get().value["success"], true);
}

} // namespace
