#include "page_test.hpp"

#include <random>

namespace kestrune::testing {
namespace {

// Defines screen(): the visible text of the active terminal.
constexpr const char* screen =
    "const screen = () => [...document.querySelectorAll('.terminal-pane.active .xterm-rows > div')]"
    ".map((row) => row.textContent).join('\\n');";

class TerminalInputOrder : public PageTest {
protected:
    void wait_for_screen(const std::string& text) {
        wait(std::string(screen) + "return screen().includes(" + js(text) + ");");
    }
};

TEST_F(TerminalInputOrder, InputEventsReachTheShellInTheOrderTheyWereDispatched) {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(15);
    std::string typed;
    for (int i = 0; i < 600; ++i)
        typed += alphabet[random() % alphabet.size()];
    const auto copy = home_ / "typed";

    show("terminal");
    wait("return !!document.querySelector('.terminal-pane.active .xterm-helper-textarea');");
    // The terminal goes raw and silent while a copy takes exactly the typed bytes.
    const std::string command = "stty raw -echo; echo copy-$((20+22)); head -c " +
                                std::to_string(typed.size()) + " > '" + copy.string() +
                                "'; stty sane; echo copied-$((6*7))\r";
    const std::string input = "const input = document.querySelector('.terminal-pane.active "
                              ".xterm-helper-textarea'); input.focus();"
                              "const type = (data) => input.dispatchEvent(new InputEvent('input', "
                              "{ data, inputType: 'insertText' }));";
    page(input + "type(" + js(command) + ");");
    wait_for_screen("copy-42");

    // One input event per character, back to back, as fast typing or a key held down sends.
    page(input + "for (const key of " + js(typed) + ") type(key);");
    wait_for_screen("copied-42");
    EXPECT_EQ(read_text(copy), typed);
}

} // namespace
} // namespace kestrune::testing
