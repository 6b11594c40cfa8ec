#include "platform/whole_file.hpp"
#include "terminal_test_support.hpp"

#include <gtest/gtest.h>
#include <random>

namespace kestrune::testing {
namespace {

using aerie::Json;

// `count` letters and digits in an order that shows any reordering.
std::string scrambled_text(std::size_t count) {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(20240615);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += alphabet[random() % alphabet.size()];
    return text;
}

// Puts the session's terminal into raw mode without echo and has it copy exactly `count`
// input bytes into `file`; answers once the copy waits for its input.
void copy_input_to_file(TestPage& page, const std::string& id, std::size_t count,
                        const std::filesystem::path& file) {
    type_line(page, id,
              "stty raw -echo; echo copy-$((20+22)); head -c " + std::to_string(count) + " > '" +
                  file.string() + "'; stty sane; echo copied-$((6*7))");
    ASSERT_TRUE(wait_for_output(page, id, "copy-42"));
}

TEST(TerminalInputOrder, BackToBackKeystrokesReachTheShellInTheOrderTheyWereSent) {
    TempDir folder;
    TestPage page;
    auto id = create_session(page);
    const std::string typed = scrambled_text(3000);
    copy_input_to_file(page, id, typed.size(), folder / "typed");

    std::vector<std::future<Answer>> answers;
    for (char key : typed)
        answers.push_back(page.call_async("terminal_send_input",
                                          Json{{"sessionId", id}, {"data", std::string(1, key)}}));
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answer.get().value, nullptr);
    }
    ASSERT_TRUE(wait_for_output(page, id, "copied-42"));
    EXPECT_EQ(kestrune::platform::read_whole_file((folder / "typed").c_str()), typed);
}

TEST(TerminalInputOrder, InputWaitingForAShellThatDoesNotReadHoldsNoWorker) {
    TestPage page;
    auto stuck = create_session(page);
    auto other = create_session(page);
    type_line(page, stuck, "echo $((1+1))-sleeping; sleep 1000");
    ASSERT_TRUE(wait_for_output(page, stuck, "2-sleeping"));
    const auto workers_before = page.handle().tasks().worker_count();

    // Far more lines than the terminal buffers while nothing reads them, and then many
    // keystrokes behind them.
    std::string flood;
    for (int i = 0; i < 65536; ++i)
        flood += "flood-line-that-the-sleeping-shell-never-reads\n";
    std::vector<std::future<Answer>> waiting;
    waiting.push_back(
        page.call_async("terminal_send_input", Json{{"sessionId", stuck}, {"data", flood}}));
    for (int i = 0; i < 3000; ++i)
        waiting.push_back(
            page.call_async("terminal_send_input", Json{{"sessionId", stuck}, {"data", "k"}}));
    // Input to another session, sent after all of them, is written without waiting for them.
    type_line(page, other, "echo $((6*7))-free");
    ASSERT_TRUE(wait_for_output(page, other, "42-free"));
    EXPECT_EQ(waiting.back().wait_for(0s), std::future_status::timeout);
    EXPECT_LE(page.handle().tasks().worker_count(), workers_before + 2);

    EXPECT_TRUE(page.call("terminal_kill_session", Json{{"sessionId", stuck}}).value == true);
    for (auto& answer : waiting) {
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(answer.get().error(), "Input/output error (os error 5)");
    }
}

} // namespace
} // namespace kestrune::testing
