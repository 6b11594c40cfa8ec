#pragma once

#include <functional>
#include <string_view>

namespace aerie {

// What the toolkit host offers the rest of the framework once the application runs: its main
// thread, its native windows and web views (for plugins that talk to the toolkit), and the
// process's end. The native objects are only touched on the main thread.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Runs `task` on the main thread, after the tasks posted before it. Safe from any thread.
    virtual void run_on_main_thread(std::function<void()> task) = 0;

    // The toolkit's window (GtkWindow*) and web view (WebKitWebView*) of a label, or null.
    virtual void* native_window(std::string_view label) = 0;
    virtual void* native_webview(std::string_view label) = 0;

    // Ends the event loop and the process with `code`; restart starts the program again first.
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
};

} // namespace aerie
