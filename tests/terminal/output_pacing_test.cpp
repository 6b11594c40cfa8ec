#include "terminal_test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace kestrune::testing {
namespace {

using aerie::Json;

// Whether `output` holds the lines 1 to `last`, one after the other, with nothing lost.
::testing::AssertionResult holds_every_number(const std::string& output, int last) {
    const auto first = output.find("\r\n1\r\n");
    if (first == std::string::npos)
        return ::testing::AssertionFailure() << "no first number";
    std::istringstream lines(output.substr(first + 2));
    std::string line;
    for (int expected = 1; expected <= last; ++expected) {
        if (!std::getline(lines, line))
            return ::testing::AssertionFailure() << "the output ends before " << expected;
        if (line != std::to_string(expected) + "\r")
            return ::testing::AssertionFailure()
                   << "line " << line << " where " << expected << " belongs";
    }
    return ::testing::AssertionSuccess();
}

TEST(TerminalOutputPacing, AShellWhoseOutputThePageDoesNotTakeWaitsAndLosesNothing) {
    TestPage page;
    TempDir dir;
    const auto done = dir / "done";
    auto id = create_session(page);
    type_line(page, id, "stty -echo");
    page.events().hold_flows();
    // About 2.6 MB of output, more than the page may hold, then a mark on disk.
    type_line(page, id, "seq 1 400000; echo > '" + done.string() + "'");
    ASSERT_TRUE(wait_for_output(page, id, "\r\n10000\r\n"));

    // The shell waits for the page: nothing past a bounded backlog is read.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(std::filesystem::exists(done));
    EXPECT_LT(terminal_output(page, id).size(), std::size_t{2} << 20);

    page.events().take_held();
    ASSERT_TRUE(wait_for_output(page, id, "\r\n400000\r\n"));
    EXPECT_TRUE(holds_every_number(terminal_output(page, id), 400000));
    EXPECT_TRUE(std::filesystem::exists(done));
}

TEST(TerminalOutputPacing, AHeldSessionHoldsBackNoOtherSessionAndItsKillIsAnsweredAtOnce) {
    TestPage page;
    page.events().hold_flows();
    auto flooding = create_session(page);
    type_line(page, flooding, "yes flowing-line");
    ASSERT_TRUE(wait_for_output(page, flooding, "flowing-line\r\nflowing-line"));

    // The other session's output is its own flow: its answer comes while the first one waits.
    auto idle = create_session(page);
    type_line(page, idle, "echo idle-$((40+2))");
    EXPECT_TRUE(wait_for_output(page, idle, "idle-42"));

    // The kill drops the waiting output and ends the shell, though the page still holds what
    // it was sent.
    EXPECT_EQ(page.call("terminal_kill_session", Json{{"sessionId", flooding}}).value, true);
    const auto events = terminal_event_count(page, flooding);
    EXPECT_EQ(page.call("terminal_kill_session", Json{{"sessionId", idle}}).value, true);
    EXPECT_TRUE(wait_for_no_children());
    EXPECT_EQ(terminal_event_count(page, flooding), events);
}

} // namespace
} // namespace kestrune::testing
