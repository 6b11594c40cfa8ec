/*
 * End-to-end tests of the terminal panel through its xterm DOM. Typing goes in as synthetic input
 * events on the active pane's helper textarea, and the screen is read back by joining the pane's
 * rows. Each test opens the panel, waits for the textarea, and types commands whose output is
 * expected on screen. Commands use shell arithmetic so that only the output, not the echoed
 * command line, matches the awaited text.
 */
#include "page_test.hpp"

#include <thread>

namespace kestrune::testing {
namespace {

// Text typed into the terminal's input element, delivered the way the emulator receives typing.
std::string type_into_terminal(const std::string& text) {
    // The text is JSON-encoded, so quotes and the trailing carriage return reach the script
    // intact.
    return "const input = document.querySelector('.terminal-pane.active .xterm-helper-textarea');"
           "input.focus();"
           "input.dispatchEvent(new InputEvent('input', { data: " +
           aerie::Json(text).dump() + ", inputType: 'insertText' }));";
}

// Defines screen(): the visible text of the active terminal.
constexpr const char* screen =
    "const screen = () => [...document.querySelectorAll('.terminal-pane.active .xterm-rows > div')]"
    ".map((row) => row.textContent).join('\\n');";

class TerminalPanelFlow : public PageTest {
protected:
    void wait_for_terminal() {
        // The helper textarea appears once the active pane holds a terminal that can take input.
        wait("return !!document.querySelector('.terminal-pane.active .xterm-helper-textarea');");
    }
    void wait_for_screen(const std::string& text) {
        wait(std::string(screen) + "return screen().includes(" + js(text) + ");");
    }
};

TEST_F(TerminalPanelFlow, ACommandTypedInTheFirstShellShowsItsOutput) {
    show("terminal");
    // The first tab is named shell-1.
    wait("const tab = document.querySelector('.terminal-tab .tab-title'); return tab && "
         "tab.textContent === 'shell-1';");
    wait_for_terminal();
    // $((6*7)) makes the shell print kestrune-42, while the echoed command shows only the
    // unexpanded form.
    page(type_into_terminal("echo kestrune-$((6*7))\r"));
    wait_for_screen("kestrune-42");

    // A second tab gets the next name and its own shell.
    page("document.getElementById('terminal-new').click();");
    wait("return [...document.querySelectorAll('.terminal-tab .tab-title')].map((t) => "
         "t.textContent).join() === 'shell-1,shell-2';");
    wait_for_terminal();
    page(type_into_terminal("echo second-$((2+3))\r"));
    wait_for_screen("second-5");
    // The second tab's screen must not show output from the first tab's shell.
    EXPECT_EQ(page(std::string(screen) + "return screen().includes('kestrune-42');"), false);

    // Closing a tab ends its session; the other tab stays.
    page("document.querySelector('.terminal-tab.active .tab-close').click();");
    wait("return document.querySelectorAll('.terminal-tab').length === 1;");
}

TEST_F(TerminalPanelFlow, ARenamedTabKeepsTheKeyboardAndAnEmptyPanelSaysWhatItIsFor) {
    show("terminal");
    wait_for_terminal();
    page("document.querySelector('.terminal-tab .tab-title').dispatchEvent(new "
         "MouseEvent('dblclick', "
         "{ bubbles: true }));");
    wait("return !!document.querySelector('.tab-rename');");
    // The field is emptied first, so the typed name replaces the old one rather than adding to it.
    page("document.querySelector('.tab-rename').value = '';");
    type(".tab-rename", "build\xEE\x80\x87"); // U+E007, the Enter key
    wait("return document.querySelector('.terminal-tab .tab-title').textContent === 'build';");
    // After the rename, keyboard focus must be back on the terminal's input.
    wait("return document.activeElement === document.querySelector('.terminal-pane.active "
         ".xterm-helper-textarea');");

    page("document.querySelector('.terminal-tab .tab-close').click();");
    // Closing the only tab shows the empty panel with its explanation.
    wait("const empty = document.getElementById('terminal-empty'); return "
         "!empty.classList.contains('hidden') && "
         "empty.textContent.includes('A session runs a shell on this machine');");
    // The empty panel's own button opens a new session.
    click("#terminal-empty-new");
    wait_for_terminal();
}

TEST_F(TerminalPanelFlow, APasteIsSentOnceWithoutItsTrailingLineBreaks) {
    show("terminal");
    wait_for_terminal();
    // The same paste is dispatched twice, each time ending in two line breaks.
    page(R"JS(
      const input = document.querySelector('.terminal-pane.active .xterm-helper-textarea');
      const paste = () => {
        const data = new DataTransfer();
        data.setData('text/plain', 'echo pasted-$((40+2))\n\n');
        input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      };
      paste();
      paste();
    )JS");
    // The typed text finishes the pasted line, so the command runs only if the paste's line breaks
    // were dropped.
    page(type_into_terminal(" && echo end-$((1+1))\r"));
    wait_for_screen("end-2");
    // "echo pasted" must appear exactly once on screen, and its output must be printed.
    EXPECT_EQ(page(std::string(screen) + "return screen().split('echo pasted').length - 1;"), 1);
    EXPECT_EQ(page(std::string(screen) + "return screen().includes('pasted-42');"), true);
}

TEST_F(TerminalPanelFlow, ATabWhoseShellExitsSaysSoWithoutFurtherKeys) {
    show("terminal");
    wait_for_terminal();
    page(type_into_terminal("echo leaving-$((6*7))\r"));
    wait_for_screen("leaving-42");
    page(type_into_terminal("exit\r"));
    // The ended notice appears without any key being pressed, and it names the tab.
    wait("const ended = document.querySelector('.terminal-pane.active .terminal-ended'); return "
         "!!ended && ended.textContent.includes('The shell of shell-1 has ended.');");
}

TEST_F(TerminalPanelFlow, AShellPrintingFasterThanTheTabDrawsWaitsForTheDrawing) {
    // The shell creates this file only after seq has printed all of its lines.
    const auto finished = home_ / "finished";
    show("terminal");
    wait_for_terminal();
    // seq prints 2000000 lines, and the touch runs only after they have all been written.
    page(type_into_terminal("stty -echo; seq 1 2000000; touch '" + finished.string() + "'\r"));
    // Three quarters drawn: a shell that did not wait for the tab would have finished long ago.
    wait(std::string(screen) +
         "return screen().split('\\n').some((row) => Number(row.trim()) >= 1500000);");
    // At 1500000 drawn the file must still be missing, so the shell is still held back by the
    // drawing.
    EXPECT_FALSE(std::filesystem::exists(finished));
    wait(std::string(screen) + "return screen().split('\\n').some((row) => row.trim() === "
                               "'2000000');");
    // After the last number is drawn, the file gets up to 100 × 100 ms, 10 seconds, to appear.
    for (int waited = 0; waited < 100 && !std::filesystem::exists(finished); ++waited)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(std::filesystem::exists(finished));
}

} // namespace
} // namespace kestrune::testing
