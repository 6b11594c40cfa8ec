#include "page_test.hpp"
#include "private_display.hpp"
#include "started_program.hpp"
#include "window_close_request.hpp"
#include "x_input.hpp"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

// Repeats `probe` until it holds or `timeout` has passed.
template <class Probe> bool within(std::chrono::seconds timeout, Probe probe) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The program started as a user starts it, from the desktop's menu: no WebDriver, which would
// answer the page's prompts itself. It is worked with real X input only, on an X server of the
// test's own. Its vault list is left in the page's storage by a WebDriver session before.
class CloseQuestion : public PageTest {
protected:
    void SetUp() override {
        write_text(note(), "hello vault\n");
        PageTest::SetUp();
        use_vaults({vault()});
        wait("return !!document.querySelector('.tree-row[data-path$=\"/b-note.md\"]');");
        ASSERT_TRUE(within(120s, [&] { return storage_holds(vault().string()); }))
            << "the vault list never reached the disk";
        end_session();

        auto display = PrivateDisplay::start();
        ASSERT_TRUE(display) << display.error();
        display_ = std::move(*display);
        auto input = XInput::open();
        ASSERT_TRUE(input) << input.error();
        x_ = std::move(*input);
        auto started = StartedProgram::start(KESTRUNE_PROGRAM, folders_ / "program.log");
        ASSERT_TRUE(started) << started.error();
        program_ = std::move(*started);
        ASSERT_TRUE(within(120s, [&] { return main_window().has_value(); }))
            << "the program shows no window: " << read_text(folders_ / "program.log");
    }

    // Whether a file of the web view's storage holds `text`, as the page stores its strings
    // (UTF-16) or as written.
    bool storage_holds(const std::string& text) const {
        std::string wide;
        for (char c : text)
            wide += std::string{c, '\0'};
        std::error_code failed;
        for (std::filesystem::recursive_directory_iterator it(home_.path(), failed), end;
             !failed && it != end; it.increment(failed)) {
            if (!it->is_regular_file())
                continue;
            const std::string bytes = read_text(it->path());
            if (bytes.find(wide) != std::string::npos || bytes.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::filesystem::path vault() const { return folders_.path() / "notes"; }
    std::filesystem::path note() const { return vault() / "b-note.md"; }

    // The program's main window: the largest one it shows.
    std::optional<ShownWindow> main_window() {
        std::optional<ShownWindow> largest;
        for (const auto& window : x_->shown_windows(program_->pid()))
            if (!largest || window.width * window.height > largest->width * largest->height)
                largest = window;
        return largest && largest->width >= 800 ? largest : std::nullopt;
    }

    // The window the program shows besides its main one: its question.
    std::optional<ShownWindow> question() {
        const auto main = main_window();
        for (const auto& window : x_->shown_windows(program_->pid()))
            if (!main || window.id != main->id)
                return window;
        return std::nullopt;
    }

    // Opens the note from quick open with the keyboard and types into it, until a save (Ctrl+S)
    // shows that the keys reach the editor. Until the page has loaded the keys go nowhere, so
    // the whole sequence is tried again.
    void open_the_note_and_save_an_edit() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            x_->focus(*main_window());
            const std::string marker = "saved" + std::to_string(attempt);
            x_->press("Escape");
            x_->press("ctrl+p");
            x_->type("b-note");
            std::this_thread::sleep_for(1500ms);
            x_->press("Return");
            std::this_thread::sleep_for(1500ms);
            x_->type(marker);
            x_->press("ctrl+s");
            if (within(10s, [&] { return read_text(note()).find(marker) != std::string::npos; })) {
                // The file is written before the page hears that the save is done.
                std::this_thread::sleep_for(2s);
                return;
            }
        }
        FAIL() << "typing never reached the editor: " << read_text(note());
    }

    // Types into the editor, and gives the page a moment to take the keys: a close asked for
    // in the same instant would reach it before them.
    void type_an_edit(const std::string& text) {
        x_->type(text);
        std::this_thread::sleep_for(2s);
    }

    // Asks the window to close as the title bar's close button does, and waits for the
    // question. The toolkit drops a request that comes while the last question is still going
    // away, as a click in that instant would be: the request is made again.
    std::optional<ShownWindow> ask_to_close() {
        std::optional<ShownWindow> shown;
        for (int attempt = 0; attempt < 6 && !shown && program_->running(); ++attempt) {
            auto asked = ask_windows_to_close(program_->pid());
            EXPECT_TRUE(asked) << asked.error();
            within(10s, [&] { return (shown = question()).has_value(); });
        }
        EXPECT_TRUE(shown) << read_text(folders_ / "program.log")
                           << "no question came; the program "
                           << (program_->running() ? "runs" : "has ended") << " status "
                           << program_->wait_for_exit(0s).value_or(-1);
        return shown;
    }

    TempDir folders_;
    // Declared before what runs on it, so that it goes last.
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<XInput> x_;
    std::unique_ptr<StartedProgram> program_;
};

TEST_F(CloseQuestion, EnterKeepsTheWindowAndItsUnsavedEditsOnlyAnExplicitChoiceDropsThem) {
    ASSERT_NO_FATAL_FAILURE(open_the_note_and_save_an_edit());
    const std::string saved = read_text(note());

    // An unsaved edit, then the title bar's close: the program's own question, whose focused
    // answer (Enter) keeps the window.
    type_an_edit(" kept");
    const auto asked = ask_to_close();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Kestrune") << "not WebKit's own dialog";
    x_->focus(*asked);
    x_->press("Return");
    ASSERT_TRUE(within(30s, [&] { return !question(); })) << "Enter did not answer";
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program_->running()) << read_text(folders_ / "program.log") << " status "
                                     << program_->wait_for_exit(0s).value_or(-1);
    EXPECT_EQ(read_text(note()), saved);

    // The edit is still there: saving it now writes it.
    x_->focus(*main_window());
    x_->press("ctrl+s");
    ASSERT_TRUE(within(30s, [&] { return read_text(note()).find(" kept") != std::string::npos; }))
        << read_text(note());
    const std::string kept = read_text(note());

    // Escape keeps it too, also after the question was read for a while (the page waited for
    // it all that time, and a close asked for at once asks the page again); closing without
    // saving takes the explicit answer (Alt+W).
    type_an_edit(" dropped");
    ASSERT_TRUE(ask_to_close());
    std::this_thread::sleep_for(5s);
    x_->focus(*question());
    x_->press("Escape");
    ASSERT_TRUE(within(30s, [&] { return !question(); }));
    EXPECT_TRUE(program_->running());
    ASSERT_TRUE(ask_to_close());
    x_->focus(*question());
    x_->press("alt+w");
    const auto status = program_->wait_for_exit(60s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(read_text(note()), kept);
}

// Reloading the page (from its context menu; nothing else reloads it) asks the same.
TEST_F(CloseQuestion, AReloadAsksTooAndReloadsOnlyWhenTheUserSaysSo) {
    ASSERT_NO_FATAL_FAILURE(open_the_note_and_save_an_edit());
    const std::string saved = read_text(note());
    type_an_edit(" kept");
    // The context menu of the page's navigation bar, below its buttons: Reload is its "R".
    auto reload = [&] {
        const ShownWindow window = *main_window();
        x_->click(window, 60, window.height - 40, 3);
        std::this_thread::sleep_for(1s);
        x_->press("r");
        std::optional<ShownWindow> shown;
        EXPECT_TRUE(within(30s, [&] { return (shown = question()).has_value(); }))
            << "no question came";
        return shown;
    };
    auto asked = reload();
    ASSERT_TRUE(asked);
    x_->focus(*asked);
    x_->press("Return");
    ASSERT_TRUE(within(30s, [&] { return !question(); }));
    // The click for the menu took the focus from the text: a click in the text gives it back.
    const ShownWindow window = *main_window();
    x_->focus(window);
    x_->click(window, window.width * 2 / 3, window.height / 2);
    x_->press("ctrl+s");
    ASSERT_TRUE(within(30s, [&] { return read_text(note()).find(" kept") != std::string::npos; }))
        << "the edit did not stay: " << read_text(note());
    const std::string kept = read_text(note());

    type_an_edit(" dropped");
    asked = reload();
    ASSERT_TRUE(asked);
    x_->focus(*asked);
    x_->press("alt+w");
    ASSERT_TRUE(within(30s, [&] { return !question(); }));
    // The reloaded page holds no edit: the window closes without asking.
    ASSERT_TRUE(within(60s, [&] {
        std::this_thread::sleep_for(1s);
        return ask_windows_to_close(program_->pid()) && program_->wait_for_exit(5s).has_value();
    })) << "the window did not close";
    EXPECT_EQ(read_text(note()), kept);
}

// Without unsaved edits nothing is asked: the window closes at once.
TEST_F(CloseQuestion, AWindowWithoutUnsavedEditsClosesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(open_the_note_and_save_an_edit());
    ASSERT_TRUE(ask_windows_to_close(program_->pid()));
    const auto status = program_->wait_for_exit(60s);
    ASSERT_TRUE(status) << "the program did not end" << (question() ? ", it asks" : "") << ": "
                        << read_text(folders_ / "program.log");
}

// A page whose web process is stopped cannot answer: the first close waits for it, as a page
// that is only slow takes a moment; asked again, the program says that the page does not
// respond, and Enter still keeps the window. Only the explicit answer closes it.
TEST_F(CloseQuestion, APageThatDoesNotRespondIsClosedOnlyByAnExplicitChoice) {
    ASSERT_NO_FATAL_FAILURE(open_the_note_and_save_an_edit());
    type_an_edit(" unsaved");
    const auto web_process = descendant_named(program_->pid(), "WebKitWebProcess");
    ASSERT_TRUE(web_process) << "no web process runs for the program";
    ASSERT_EQ(kill(*web_process, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{*web_process};

    ASSERT_TRUE(ask_windows_to_close(program_->pid()));
    EXPECT_FALSE(program_->wait_for_exit(5s)) << "the window closed before the page could answer";
    EXPECT_FALSE(question());

    auto asked = ask_to_close();
    ASSERT_TRUE(asked);
    x_->focus(*asked);
    x_->press("Return");
    ASSERT_TRUE(within(30s, [&] { return !question(); })) << "Enter did not answer";
    EXPECT_FALSE(program_->wait_for_exit(3s)) << "Enter closed the window";

    asked = ask_to_close();
    ASSERT_TRUE(asked);
    x_->focus(*asked);
    x_->press("alt+w");
    const auto status = program_->wait_for_exit(60s);
    ASSERT_TRUE(status) << "the program did not end: " << read_text(folders_ / "program.log");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

} // namespace
} // namespace kestrune::testing
