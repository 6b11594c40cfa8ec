#include "page_test.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its status type with a macro, which hides the framework's own.
#undef Status
#include <thread>

namespace kestrune::testing {
namespace {

using aerie::Json;

// The WebDriver key codes of Control and Shift.
const std::string control = "\xEE\x80\x89";
const std::string shift = "\xEE\x80\x88";

// Defines screen(): the visible rows of the active terminal.
constexpr const char* screen =
    "const screen = () => [...document.querySelectorAll('.terminal-pane.active .xterm-rows > div')]"
    ".map((row) => row.textContent.trim());";

// The text the X clipboard holds, as another program pasting it would get it.
std::optional<std::string> clipboard_text() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return std::nullopt;
    Display* d = display.get();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom into = XInternAtom(d, "KESTRUNE_TEST_CLIPBOARD", False);
    XConvertSelection(d, clipboard, utf8, into, window, CurrentTime);
    XFlush(d);
    for (int waited = 0; waited < 500; ++waited) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != SelectionNotify)
                continue;
            if (event.xselection.property == None)
                return std::nullopt;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            std::optional<std::string> text;
            if (XGetWindowProperty(d, window, into, 0, 1 << 20, True, AnyPropertyType, &type,
                                   &format, &count, &left, &data) == Success &&
                data)
                text = std::string(reinterpret_cast<char*>(data), count);
            if (data)
                XFree(data);
            return text;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

class TerminalKeys : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        show("terminal");
        wait("return !!document.querySelector('.terminal-pane.active .xterm-helper-textarea');");
        // A prompt of known text, and a first command that shows the shell is there.
        type_into_terminal("PS1='keys$ '; echo ready-$((40+2))\r");
        wait_for_screen("ready-42");
    }

    // Text delivered the way the emulator receives typing.
    void type_into_terminal(const std::string& text) {
        page("const input = document.querySelector('.terminal-pane.active .xterm-helper-textarea');"
             "input.focus();"
             "input.dispatchEvent(new InputEvent('input', { data: " +
             js(text) + ", inputType: 'insertText' }));");
    }

    void wait_for_screen(const std::string& text) {
        wait(std::string(screen) + "return screen().some((row) => row.includes(" + js(text) +
             "));");
    }

    // A key pressed with `modifiers` held, through the driver's real key input.
    void press(const std::vector<std::string>& modifiers, const std::string& key) {
        Json actions = Json::array();
        for (const auto& modifier : modifiers)
            actions.push_back({{"type", "keyDown"}, {"value", modifier}});
        actions.push_back({{"type", "keyDown"}, {"value", key}});
        actions.push_back({{"type", "keyUp"}, {"value", key}});
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
            actions.push_back({{"type", "keyUp"}, {"value", *modifier}});
        auto done = session().perform(
            Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}));
        ASSERT_TRUE(done) << done.error();
    }
};

TEST_F(TerminalKeys, CtrlKClearsTheViewAndSendsTheShellNothing) {
    type_into_terminal("echo earlier-$((6*7))\r");
    wait_for_screen("earlier-42");
    type_into_terminal("echo half-typed");
    wait_for_screen("keys$ echo half-typed");
    press({control}, "k");
    wait(std::string(screen) + "return !screen().some((row) => row.includes('earlier-42'));");

    // What was typed stays unrun and is finished as typed; nothing else reached the shell.
    type_into_terminal(" done\r");
    wait_for_screen("half-typed done");
    EXPECT_EQ(page(std::string(screen) + "return screen().some((row) => row.includes('clear'));"),
              false);
}

TEST_F(TerminalKeys, AnEmojiTakesTheTwoCellsTheShellCountsForIt) {
    // The terminal reports where the cursor stands after the emoji.
    type_into_terminal(
        "printf '\\360\\237\\230\\200\\033[6n'; read -rsd R reply; echo \"column-${reply##*;}\"\r");
    wait_for_screen("column-3");
}

TEST_F(TerminalKeys, CtrlShiftCCopiesTheSelectionAndSendsNothing) {
    type_into_terminal("echo copy-me-$((40+2))\r");
    wait_for_screen("copy-me-42");
    // A double click on the output selects it as a word.
    Json at = page(std::string(screen) + R"JS(
      const rows = [...document.querySelectorAll('.terminal-pane.active .xterm-rows > div')];
      const row = rows.find((r) => r.textContent.trim() === 'copy-me-42');
      const box = row.getBoundingClientRect();
      return [Math.round(box.left + 12), Math.round(box.top + box.height / 2)];
    )JS");
    ASSERT_TRUE(at.is_array()) << at.dump();
    Json pointer = Json::array(
        {{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", at[0]}, {"y", at[1]}}});
    for (int click = 0; click < 2; ++click) {
        pointer.push_back({{"type", "pointerDown"}, {"button", 0}});
        pointer.push_back({{"type", "pointerUp"}, {"button", 0}});
    }
    auto clicked = session().perform(Json::array({{{"type", "pointer"},
                                                   {"id", "mouse"},
                                                   {"parameters", {{"pointerType", "mouse"}}},
                                                   {"actions", pointer}}}));
    ASSERT_TRUE(clicked) << clicked.error();

    press({control, shift}, "c");
    std::optional<std::string> copied;
    for (int attempt = 0; attempt < 50 && copied != "copy-me-42"; ++attempt) {
        copied = clipboard_text();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(copied, "copy-me-42");

    // The shell got no Ctrl+C: the next command runs on the same prompt line.
    type_into_terminal("echo after-$((1+1))\r");
    wait_for_screen("after-2");
    EXPECT_EQ(page(std::string(screen) + "return screen().some((row) => row.includes('^C'));"),
              false);
}

TEST_F(TerminalKeys, TheCursorStopsBlinkingAfterAPauseAndTypingStartsItAgain) {
    constexpr const char* blinking =
        "return !!document.querySelector('.terminal-pane.active .xterm-cursor-blink');";
    // The pause may already have passed while the tab opened on a busy machine, so only its
    // end is waited for.
    wait("return !document.querySelector('.terminal-pane.active .xterm-cursor-blink') && "
         "document.querySelector('.terminal-pane.active .xterm-helper-textarea').readOnly;");

    // The first key after the pause is typed as any other and starts the blinking again.
    press({}, "x");
    wait(blinking);
    wait_for_screen("keys$ x");
    type_into_terminal("\b echo back-$((1+1))\r");
    wait_for_screen("back-2");
}

} // namespace
} // namespace kestrune::testing
