#include "terminal_test_support.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace kestrune::testing {
namespace {

using aerie::Json;

bool kill_session(TestPage& page, const std::string& id) {
    return page.call("terminal_kill_session", Json{{"sessionId", id}}).value == true;
}

// The open descriptors once a first session has come and gone, which settles whatever the
// process opens only once.
std::size_t settled_descriptor_count(TestPage& page) {
    EXPECT_TRUE(kill_session(page, create_session(page)));
    return open_descriptor_count();
}

TEST(TerminalLifecycle, KillReapsTheShellAndClosesEveryDescriptor) {
    TestPage page;
    const auto descriptors = settled_descriptor_count(page);

    auto id = create_session(page);
    type_line(page, id, "echo $((2+2))ready");
    ASSERT_TRUE(wait_for_output(page, id, "4ready"));
    EXPECT_EQ(child_processes().size(), 1u);

    EXPECT_TRUE(kill_session(page, id));
    // The kill waits for the shell to be reaped and the output threads to end.
    EXPECT_TRUE(child_processes().empty());
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(TerminalLifecycle, AShellThatExitsByItselfIsReapedAndItsSessionStays) {
    TestPage page;
    const auto descriptors = settled_descriptor_count(page);

    auto id = create_session(page);
    type_line(page, id, "exit");
    EXPECT_TRUE(wait_for_no_children());

    EXPECT_EQ(page.call("terminal_rename_session", Json{{"sessionId", id}, {"name", "done"}}).value,
              true);
    auto resized =
        page.call("terminal_resize", Json{{"sessionId", id}, {"cols", 90}, {"rows", 20}});
    EXPECT_TRUE(resized.ok);
    // Input for an ended shell fails at once, even empty input (which the page sends to learn
    // whether the shell still runs), though the terminal would still take a few bytes.
    for (const std::string& data : {std::string(), std::string("ls\r"), std::string(1 << 20, 'x')})
        EXPECT_EQ(page.call("terminal_send_input", Json{{"sessionId", id}, {"data", data}}).error(),
                  "Input/output error (os error 5)")
            << data.size() << " bytes";

    EXPECT_TRUE(kill_session(page, id));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(TerminalLifecycle, NoOutputEventFollowsTheKill) {
    TestPage page;
    auto id = create_session(page);
    type_line(page, id, "while :; do echo tick; done");
    ASSERT_TRUE(wait_for_output(page, id, "tick\r\ntick"));

    EXPECT_TRUE(kill_session(page, id));
    const auto events = terminal_event_count(page, id);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(terminal_event_count(page, id), events);
}

TEST(TerminalLifecycle, OutputEndsWithOneLastFlushThatDropsACutOffCharacter) {
    TestPage page;
    auto id = create_session(page);
    // The last program on the terminal prints a text and the first two bytes of a euro sign.
    type_line(page, id, "exec printf 'last%s\\342\\202' -words");
    ASSERT_TRUE(wait_for_no_children());
    EXPECT_TRUE(wait_for_output(page, id, "last-words"));
    auto output = terminal_output(page, id);
    EXPECT_TRUE(output.ends_with("last-words")) << output;
}

TEST(TerminalLifecycle, ACharacterSplitAcrossReadsArrivesWhole) {
    TestPage page;
    auto id = create_session(page);
    type_line(page, id, "printf '<%s\\342\\202' split; sleep 0.2; printf '\\254>\\n'");
    EXPECT_TRUE(wait_for_output(page, id, "<split\u20ac>")) << terminal_output(page, id);
    EXPECT_EQ(terminal_output(page, id).find("\uFFFD"), std::string::npos);
}

TEST(TerminalLifecycle, InvalidOutputBytesBecomeReplacementCharacters) {
    TestPage page;
    auto id = create_session(page);
    type_line(page, id, "printf '<%s\\377>\\n' bad");
    EXPECT_TRUE(wait_for_output(page, id, "<bad\uFFFD>")) << terminal_output(page, id);
}

TEST(TerminalLifecycle, AShellThatStopsReadingHoldsBackNoOtherSession) {
    TestPage page;
    auto stuck = create_session(page);
    auto other = create_session(page);

    // Once the marker is out, the shell has handed the terminal, echoing, to the sleep.
    type_line(page, stuck, "echo $((1+1))-sleeping; sleep 1000");
    ASSERT_TRUE(wait_for_output(page, stuck, "2-sleeping"));
    // Far more lines than the terminal buffers while nothing reads them.
    std::string flood;
    for (int i = 0; i < 65536; ++i)
        flood += "flood-line-that-the-sleeping-shell-never-reads\n";
    auto blocked =
        page.call_async("terminal_send_input", Json{{"sessionId", stuck}, {"data", flood}});
    ASSERT_TRUE(wait_for_output(page, stuck, "flood-line"));
    ASSERT_EQ(blocked.wait_for(0s), std::future_status::timeout) << "the write did not block";

    EXPECT_EQ(
        page.call("terminal_rename_session", Json{{"sessionId", other}, {"name", "free"}}).value,
        true);
    EXPECT_TRUE(
        page.call("terminal_resize", Json{{"sessionId", other}, {"cols", 120}, {"rows", 40}}).ok);
    type_line(page, other, "echo $((6*7))-unblocked");
    EXPECT_TRUE(wait_for_output(page, other, "42-unblocked"));
    auto third = create_session(page);
    EXPECT_TRUE(kill_session(page, third));
    // Even the stuck session answers commands that do not write to it.
    EXPECT_TRUE(
        page.call("terminal_resize", Json{{"sessionId", stuck}, {"cols", 100}, {"rows", 30}}).ok);
    EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);

    // Input behind the blocked write waits up to a bound; beyond it a call is refused at once.
    auto waiting = page.call_async(
        "terminal_send_input", Json{{"sessionId", stuck}, {"data", std::string(16 << 20, 'w')}});
    EXPECT_EQ(page.call("terminal_send_input", Json{{"sessionId", stuck}, {"data", "x"}}).error(),
              "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

    // Killing the stuck session ends the blocked write and what waits behind it with an error.
    EXPECT_TRUE(kill_session(page, stuck));
    for (auto* answer : {&blocked, &waiting}) {
        ASSERT_EQ(answer->wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answer->get().error(), "Input/output error (os error 5)");
    }
}

} // namespace
} // namespace kestrune::testing
