#pragma once

#include "framework/core/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace kestrune::testing {

// The process that says it shows `window` (its _NET_WM_PID).
std::optional<pid_t> window_pid(Display* display, unsigned long window);

// A top-level window shown on the screen, where it is, and its title.
struct ShownWindow {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string title;
};

// Real input, as a user's keyboard and mouse give it: events made by the X server's test
// extension, which the program cannot tell from a person's.
class XInput {
public:
    static aerie::Result<std::unique_ptr<XInput>> open();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Presses and releases a key with modifiers held: "ctrl+p", "Return", "alt+w".
    void press(const std::string& keys);
    // Types text of lower-case letters, digits, spaces and "-".
    void type(const std::string& text);
    // Gives `window` the keyboard focus, as a window manager does when it is clicked.
    void focus(const ShownWindow& window);
    // Clicks with mouse button `button` (3: the right one) at `x`, `y` inside `window`.
    void click(const ShownWindow& window, int x, int y, unsigned int button = 1);

    // The top-level windows of process `pid` that are shown, in stacking order: the windows a
    // window manager would manage, not menus or tooltips.
    std::vector<ShownWindow> shown_windows(pid_t pid);

private:
    explicit XInput(Display* display) : display_(display) {}
    void key(const std::string& name, bool down);
    Display* display_;
};

} // namespace kestrune::testing
