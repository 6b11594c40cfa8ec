/*
 * Finds test processes through /proc and drives their X windows from outside. child_running
 * matches a process by its parent and the program its exe link points to, while descendant_named
 * walks parent links upward to find a process below a given ancestor. windows_of opens its own X
 * connection and collects the root's direct children whose _NET_WM_PID is the process. It returns
 * that connection together with the windows, so the window ids are used on the connection that
 * listed them, and the connection closes when the pair is destroyed. ask_windows_to_close sends
 * each window a WM_DELETE_WINDOW client message, and drag_with_mouse fakes a pointer drag through
 * XTest in the largest visible window.
 */
#include "window_close_request.hpp"

#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib names its status type with a macro, which hides the framework's own.
#undef Status
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune::testing {
namespace {

// The parent process id from /proc/<pid>/stat, whose second field may hold spaces.
std::optional<pid_t> parent_of(const std::filesystem::path& process) {
    // The whole stat line has the form "pid (name) state ppid ...". If the file cannot be read the
    // text stays empty and the function gives nullopt.
    std::ifstream stat(process / "stat");
    std::string text;
    std::getline(stat, text);
    // rfind takes the last ')', since the name between the parentheses may itself contain ')' or
    // spaces.
    const auto name_end = text.rfind(')');
    // name_end+1 is a space, +2 the state letter and +3 a space, so +4 starts the ppid. For "12 (a
    // b) S 34 ..." that gives "34 ...", and stol stops at the space to return 34.
    if (name_end == std::string::npos || name_end + 4 > text.size())
        return std::nullopt;
    try {
        // stol throws when the text there is not a number, and that case also gives nullopt.
        return static_cast<pid_t>(std::stol(text.substr(name_end + 4)));
    } catch (...) {
        return std::nullopt;
    }
}

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// A connection to the X server and the top-level windows of process `pid`.
aerie::Result<std::pair<DisplayPtr, std::vector<Window>>> windows_of(pid_t pid) {
    // XCloseDisplay is the deleter, so the connection is closed on every early return below.
    DisplayPtr display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return aerie::error("no X display to reach the windows");
    Window root = DefaultRootWindow(display.get());
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), root, &root_back, &parent, &children, &count))
        return aerie::error("the X server lists no windows");
    std::vector<Window> windows;
    // Only direct children of the root are examined, and a window counts only when window_pid
    // reads exactly this pid.
    for (unsigned int i = 0; i < count; ++i)
        if (window_pid(display.get(), children[i]) == pid)
            windows.push_back(children[i]);
    // XQueryTree allocates the child array, which is freed once the matching ids have been copied
    // out.
    if (children)
        XFree(children);
    if (windows.empty())
        return aerie::error("process " + std::to_string(pid) + " shows no window");
    // The display is moved out with the ids so the connection stays open for the caller's
    // requests.
    return std::pair{std::move(display), std::move(windows)};
}

// The largest of `windows` that is shown.
std::optional<Window> largest_shown(Display* display, const std::vector<Window>& windows) {
    std::optional<Window> largest;
    // Starting below zero lets even a viewable window of zero area be chosen. Ties keep the
    // earlier window because the comparison is strict.
    long largest_area = -1;
    for (Window window : windows) {
        XWindowAttributes attributes{};
        // Windows that cannot be queried or are not viewable, including unmapped ones, are
        // skipped.
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        // The product is computed in long so that width times height is not done in int.
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > largest_area) {
            largest = window;
            largest_area = area;
        }
    }
    return largest;
}

} // namespace

std::optional<pid_t> child_running(pid_t parent, const std::filesystem::path& program) {
    std::error_code failed;
    // canonical resolves symlinks, so the result compares with the absolute target of
    // /proc/<pid>/exe.
    const auto wanted = std::filesystem::canonical(program, failed);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries under /proc are processes; entries such as self are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (parent_of(entry.path()) != parent)
            continue;
        std::error_code unreadable;
        // The first process found with both the right parent and the right program wins.
        if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == wanted)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

std::optional<pid_t> descendant_named(pid_t ancestor, const std::string& name) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
        const std::string number = entry.path().filename().string();
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        // Only the file name of the exe link is compared, so the program may live in any
        // directory.
        if (std::filesystem::read_symlink(entry.path() / "exe", unreadable).filename() != name)
            continue;
        // Up the parents until the ancestor, or the first process.
        for (auto parent = parent_of(entry.path()); parent && *parent > 1;
             parent = parent_of("/proc/" + std::to_string(*parent)))
            if (*parent == ancestor)
                return static_cast<pid_t>(std::stol(number));
    }
    return std::nullopt;
}

// Any error from finding the windows is passed back unchanged. Success means only that the
// messages were sent, not that any window closed.
aerie::Status ask_windows_to_close(pid_t pid) {
    auto found = windows_of(pid);
    if (!found)
        return std::move(found).take_error();
    auto& [display, windows] = *found;
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    for (Window window : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        // data.l[0] carries the WM_DELETE_WINDOW atom and data.l[1] the timestamp, in the 32-bit
        // format the WM_PROTOCOLS message uses.
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With no event mask, the event goes to the client that created the window.
        XSendEvent(display.get(), window, False, NoEventMask, &event);
    }
    // The queued sends are pushed to the server before the connection is closed at return.
    XFlush(display.get());
    return aerie::success();
}

aerie::Status drag_with_mouse(pid_t pid, WindowPoint from, WindowPoint to) {
    auto found = windows_of(pid);
    if (!found)
        return std::move(found).take_error();
    auto& [display, windows] = *found;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
        return aerie::error("the X server has no test extension");
    const auto window = largest_shown(display.get(), windows);
    if (!window)
        return aerie::error("process " + std::to_string(pid) + " shows no window");
    // Other tests' windows may share the display: this one goes on top of them.
    XRaiseWindow(display.get(), *window);
    // XSync waits for the raise to be processed before the window's position is read.
    XSync(display.get(), False);
    int origin_x = 0, origin_y = 0;
    Window child = 0;
    // The window's top left corner in root coordinates becomes the origin that every WindowPoint
    // is offset by.
    XTranslateCoordinates(display.get(), *window, DefaultRootWindow(display.get()), 0, 0, &origin_x,
                          &origin_y, &child);

    const int screen = DefaultScreen(display.get());
    auto move_to = [&](int x, int y) {
        XTestFakeMotionEvent(display.get(), screen, origin_x + x, origin_y + y, CurrentTime);
        XFlush(display.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    };
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display.get(), 1, down, CurrentTime);
        XFlush(display.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // The toolkit starts a drag only after the pointer has moved a few pixels with the button
    // held, and follows it only through a stream of motions.
    constexpr int steps = 20;
    move_to(from.x, from.y);
    // Pause lengths: 60 ms after each motion and 200 ms after each button change.
    button(true);
    for (int step = 1; step <= steps; ++step)
        move_to(from.x + (to.x - from.x) * step / steps + step % 2,
                from.y + (to.y - from.y) * step / steps);
    // The last step already lands on the target because 20 is even; this move repeats it before
    // the button is released there.
    move_to(to.x, to.y);
    button(false);
    return aerie::success();
}

} // namespace kestrune::testing
