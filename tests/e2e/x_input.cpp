/*
 * Produces real keyboard and mouse events for tests through the X server's XTest extension.
 * XInput::open installs a process-wide X error handler that ignores errors, opens one display, and
 * checks for the extension; the private constructor means open is the only way to build one. press
 * splits a "+"-joined chord into keysym names, presses them in order and releases them in reverse,
 * and type presses each character on its own. focus, click and shown_windows work on the root's
 * direct children of one process, whose geometry is in root coordinates.
 */
#include "x_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// Xlib names its status type with a macro, which hides the framework's own.
#undef Status
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace kestrune::testing {
namespace {

// A pause between events, so that each is taken as a key of its own.
constexpr auto between_events = std::chrono::milliseconds(30);

// Gives an empty title when the window has no WM_NAME. The length comes from nitems, because the
// value need not be zero-terminated.
std::string window_title(Display* display, Window window) {
    XTextProperty property{};
    std::string title;
    if (XGetWMName(display, window, &property) && property.value) {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// The key name of a character `type` may be given.
std::string key_name(char c) {
    if (c == ' ')
        return "space";
    if (c == '-')
        return "minus";
    return std::string(1, c);
}

// Windows come and go while they are looked at (a menu closes): a request about one that has
// gone fails, and is no reason to end the test, as Xlib's own handler would.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::optional<pid_t> window_pid(Display* display, unsigned long window) {
    // Passing True means the atom is only looked up, never created; if no client ever set
    // _NET_WM_PID, no window can carry it.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // One 32-bit CARDINAL item is read. Xlib hands format-32 data back as an array of long, hence
    // the unsigned long cast below.
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &left, &data) != Success)
        return std::nullopt;
    std::optional<pid_t> pid;
    if (data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

aerie::Result<std::unique_ptr<XInput>> XInput::open() {
    // The handler is installed before the display opens, so errors from this connection's very
    // first requests are ignored too.
    XSetErrorHandler(ignore_x_error);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return aerie::error("no X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        // The connection is closed here because no XInput exists yet to close it in its
        // destructor.
        XCloseDisplay(display);
        return aerie::error("the X server has no test extension");
    }
    return std::unique_ptr<XInput>(new XInput(display));
}

XInput::~XInput() {
    XCloseDisplay(display_);
}

void XInput::key(const std::string& name, bool down) {
    const KeySym symbol = XStringToKeysym(name.c_str());
    // A name with no keysym, or a keysym with no keycode in the current map, is dropped silently.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    // XSync waits until the server has taken the event, and the pause keeps consecutive events
    // apart.
    XSync(display_, False);
    std::this_thread::sleep_for(between_events);
}

void XInput::press(const std::string& keys) {
    std::vector<std::string> names;
    std::stringstream parts(keys);
    // "ctrl+p" becomes Control_L and p: Control_L goes down, then p; p comes up, then Control_L. A
    // "+" key cannot be named, as it is the separator.
    for (std::string part; std::getline(parts, part, '+');)
        names.push_back(part == "ctrl"    ? "Control_L"
                        : part == "alt"   ? "Alt_L"
                        : part == "shift" ? "Shift_L"
                                          : part);
    for (const auto& name : names)
        key(name, true);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        key(*it, false);
}

void XInput::type(const std::string& text) {
    for (char c : text)
        press(key_name(c));
}

void XInput::focus(const ShownWindow& window) {
    XRaiseWindow(display_, window.id);
    XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
    // Screen -1 tells XTest to use the current screen. The pointer is moved to the window's
    // centre, where a user's click would land.
    XTestFakeMotionEvent(display_, -1, window.x + window.width / 2, window.y + window.height / 2,
                         CurrentTime);
    XSync(display_, False);
}

void XInput::click(const ShownWindow& window, int x, int y, unsigned int button) {
    // x and y are offsets within the window, added to its root position.
    XTestFakeMotionEvent(display_, -1, window.x + x, window.y + y, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(between_events);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(between_events);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(between_events);
}

std::vector<ShownWindow> XInput::shown_windows(pid_t pid) {
    Window root = DefaultRootWindow(display_), root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<ShownWindow> shown;
    // On failure the list is returned empty.
    if (!XQueryTree(display_, root, &root_back, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (window_pid(display_, children[i]) != pid ||
            !XGetWindowAttributes(display_, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.override_redirect)
            continue;
        shown.push_back({children[i], attributes.x, attributes.y, attributes.width,
                         attributes.height, window_title(display_, children[i])});
    }
    if (children)
        XFree(children);
    return shown;
}

} // namespace kestrune::testing
