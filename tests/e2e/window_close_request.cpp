#include "window_close_request.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its status type with a macro, which hides the framework's own.
#undef Status
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune::testing {
namespace {

// The parent process id from /proc/<pid>/stat, whose second field may hold spaces.
std::optional<pid_t> parent_of(const std::filesystem::path& process) {
    std::ifstream stat(process / "stat");
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 4 > text.size())
        return std::nullopt;
    try {
        return static_cast<pid_t>(std::stol(text.substr(name_end + 4)));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<pid_t> window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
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

} // namespace

std::optional<pid_t> child_running(pid_t parent, const std::filesystem::path& program) {
    std::error_code failed;
    const auto wanted = std::filesystem::canonical(program, failed);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (parent_of(entry.path()) != parent)
            continue;
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == wanted)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

aerie::Status ask_windows_to_close(pid_t pid) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return aerie::error("no X display to reach the windows");
    Window root = DefaultRootWindow(display.get());
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), root, &root_back, &parent, &children, &count))
        return aerie::error("the X server lists no windows");
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);

    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    int asked = 0;
    for (Window window : windows) {
        if (window_pid(display.get(), window) != pid)
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display.get(), window, False, NoEventMask, &event);
        ++asked;
    }
    XFlush(display.get());
    if (asked == 0)
        return aerie::error("process " + std::to_string(pid) + " shows no window");
    return aerie::success();
}

} // namespace kestrune::testing
