/*
 * Tests the commands the page calls on terminal sessions: create, send input, resize, rename and
 * kill, each run through a TestPage against real shells. It checks that ids run "session-0",
 * "session-1" and so on, and names "shell-1", "shell-2", with failed starts using no number. It
 * also checks that each session's output reaches only its own data events, and how unknown ids and
 * out-of-range sizes are answered. The last test checks the folder a new shell starts in.
 */
#include "terminal/terminal_state.hpp"
#include "terminal_test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

TEST(TerminalCommands, TypedCommandOutputArrivesAsDataEventsOfItsSession) {
    TestPage page;
    auto first = create_session(page);
    auto second = create_session(page);
    EXPECT_EQ(first, "session-0");
    EXPECT_EQ(second, "session-1");

    // The arithmetic makes the printed text ("42first") differ from the echoed command line, so
    // only real command output satisfies the wait.
    type_line(page, first, "echo $((40+2))first");
    type_line(page, second, "echo $((50+5))second");
    EXPECT_TRUE(wait_for_output(page, first, "42first"));
    EXPECT_TRUE(wait_for_output(page, second, "55second"));
    // The first session's output holds nothing of the second's.
    EXPECT_EQ(terminal_output(page, first).find("55second"), std::string::npos);

    for (const auto& event : page.events().events_named("terminal:data")) {
        EXPECT_TRUE(event.payload["sessionId"].is_string());
        EXPECT_TRUE(event.payload["data"].is_string());
    }
}

TEST(TerminalCommands, ShellRunsOnItsControllingTerminalAndSeesResizes) {
    TestPage page;
    auto id = create_session(page);
    // `(: </dev/tty)` succeeds only when the shell has a controlling terminal; stty prints rows
    // before columns, so "24 80" is 24 rows and 80 columns.
    type_line(page, id, "stty size; (: </dev/tty) && echo ctty-$((1+1))");
    EXPECT_TRUE(wait_for_output(page, id, "24 80"));
    EXPECT_TRUE(wait_for_output(page, id, "ctty-2"));

    auto resized =
        page.call("terminal_resize", Json{{"sessionId", id}, {"cols", 100}, {"rows", 30}});
    EXPECT_TRUE(resized.ok);
    EXPECT_TRUE(resized.value.is_null());
    type_line(page, id, "stty size");
    // The resize passed cols 100 and rows 30, which stty prints as "30 100".
    EXPECT_TRUE(wait_for_output(page, id, "30 100"));

    // A zero size is passed on; the answer stays null.
    auto zero = page.call("terminal_resize", Json{{"sessionId", id}, {"cols", 0}, {"rows", 0}});
    EXPECT_TRUE(zero.ok);
    EXPECT_TRUE(zero.value.is_null());
}

// Rename, input and resize fail with "Session <id> not found" for an unknown id, while kill
// answers false instead of failing.
TEST(TerminalCommands, UnknownSessionsAreRejectedByEveryCommandThatNeedsOne) {
    TestPage page;
    auto live = create_session(page);
    struct Case {
        const char* command;
        Json arguments;
    };
    const Case cases[] = {
        {"terminal_rename_session", {{"sessionId", "session-9"}, {"name", "x"}}},
        {"terminal_send_input", {{"sessionId", "session-9"}, {"data", "ls\r"}}},
        {"terminal_resize", {{"sessionId", "session-9"}, {"cols", 80}, {"rows", 24}}},
        // Ids are case-sensitive.
        {"terminal_rename_session", {{"sessionId", "Session-0"}, {"name", "x"}}},
    };
    for (const auto& c : cases) {
        auto answer = page.call(c.command, c.arguments);
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.error(),
                  "Session " + c.arguments["sessionId"].get<std::string>() + " not found")
            << c.command;
    }
    EXPECT_EQ(page.call("terminal_kill_session", Json{{"sessionId", "session-9"}}).value, false);

    // The live session is untouched by all of that.
    type_line(page, live, "echo $((3*3))alive");
    EXPECT_TRUE(wait_for_output(page, live, "9alive"));
}

// cols and rows must fit an unsigned 16-bit value (0 to 65535). Both 70000 and -1 are refused with
// an error naming the argument, while 0 passes, as an earlier test shows.
TEST(TerminalCommands, SizesOutsideSixteenBitsAreArgumentErrors) {
    TestPage page;
    auto id = create_session(page);
    auto too_wide =
        page.call("terminal_resize", Json{{"sessionId", id}, {"cols", 70000}, {"rows", 24}});
    EXPECT_EQ(too_wide.error(), "invalid args `cols` for command `terminal_resize`: invalid value: "
                                "integer `70000`, expected u16");
    auto negative =
        page.call("terminal_resize", Json{{"sessionId", id}, {"cols", 80}, {"rows", -1}});
    EXPECT_EQ(negative.error(), "invalid args `rows` for command `terminal_resize`: invalid value: "
                                "integer `-1`, expected u16");
}

TEST(TerminalCommands, RenameAcceptsAnyNameAndKillAnswersTrueThenFalse) {
    TestPage page;
    auto id = create_session(page);
    // The first session, "session-0", gets the name "shell-1".
    auto& state = page.handle().state<terminal::TerminalState>();
    EXPECT_EQ(state.session_name(id), "shell-1");

    // Names are stored exactly as given, empty and padded ones included.
    for (const std::string name : {"build", "", "  padded  "}) {
        auto answer = page.call("terminal_rename_session", Json{{"sessionId", id}, {"name", name}});
        EXPECT_EQ(answer.value, true);
        EXPECT_EQ(state.session_name(id), name);
    }

    // The first kill removes the session, so the second answers false and later input reports it
    // as not found.
    EXPECT_EQ(page.call("terminal_kill_session", Json{{"sessionId", id}}).value, true);
    EXPECT_EQ(page.call("terminal_kill_session", Json{{"sessionId", id}}).value, false);
    EXPECT_EQ(page.call("terminal_send_input", Json{{"sessionId", id}, {"data", "x"}}).error(),
              "Session " + id + " not found");
}

TEST(TerminalCommands, EmptyInputIsAcceptedAndWritesNothing) {
    TestPage page;
    auto id = create_session(page);
    auto answer = page.call("terminal_send_input", Json{{"sessionId", id}, {"data", ""}});
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
}

// The file is executable but is no valid program, so the exec fails with ENOEXEC. The failed
// create uses no id or name number: the next session is still session-0 / shell-1, and after
// another failure session-1 / shell-2.
TEST(TerminalCommands, AFailedShellStartUsesNoNumber) {
    TempDir dir;
    auto broken = dir / "not-a-program";
    std::ofstream(broken) << "neither a script nor a binary\n";
    ::chmod(broken.c_str(), 0755);

    TestPage page;
    {
        // SHELL goes back to its old value at the end of this block, before the next create.
        ScopedEnv shell("SHELL", broken.string());
        auto failed = page.call("terminal_create_session", Json::object());
        EXPECT_EQ(failed.error(), "Failed to spawn shell: Exec format error (os error 8)");
    }
    EXPECT_EQ(create_session(page), "session-0");
    EXPECT_EQ(page.handle().state<terminal::TerminalState>().session_name("session-0"), "shell-1");
    {
        ScopedEnv shell("SHELL", broken.string());
        EXPECT_FALSE(page.call("terminal_create_session", Json::object()).ok);
    }
    auto next = create_session(page);
    EXPECT_EQ(next, "session-1");
    EXPECT_EQ(page.handle().state<terminal::TerminalState>().session_name(next), "shell-2");
}

// Four creations in flight at once get exactly ids 0 to 3, with no duplicate or gap.
TEST(TerminalCommands, ConcurrentCreationsGetDistinctIds) {
    TestPage page;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(page.call_async("terminal_create_session", Json::object()));
    std::set<std::string> ids;
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        auto got = answer.get();
        ASSERT_TRUE(got.ok) << got.value.dump();
        ids.insert(got.value.get<std::string>());
    }
    EXPECT_EQ(ids, (std::set<std::string>{"session-0", "session-1", "session-2", "session-3"}));
}

TEST(TerminalCommands, TheShellStartsInTheChosenFolder) {
    TempDir home, work;
    std::ofstream(work / "file.txt") << "x";
    ScopedEnv home_variable("HOME", home.path().string());
    TestPage page;

    struct Case {
        std::optional<std::string> cwd;
        std::filesystem::path expected;
    };
    // A folder given as cwd is used, and no cwd means HOME. A path to a file also gives HOME.
    const Case cases[] = {
        {work.path().string(), work.path()},
        {std::nullopt, home.path()},
        // A file passes the existence test, but a shell starts only in a folder.
        {(work / "file.txt").string(), home.path()},
    };
    for (const auto& c : cases) {
        auto id = create_session(page, c.cwd);
        // The brackets mark the path's ends, so a longer path that only starts with the expected
        // one does not match.
        type_line(page, id, "echo \"[$(pwd)]\"");
        EXPECT_TRUE(wait_for_output(page, id, "[" + c.expected.string() + "]"))
            << c.cwd.value_or("(none)") << ": " << terminal_output(page, id);
    }
}

} // namespace
} // namespace kestrune::testing
