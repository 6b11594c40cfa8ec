#pragma once

#include "framework/core/window_host.hpp"
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/window_registry.hpp"

#include <string>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace aerie::gtk {

// How the event loop ended: the exit code, and whether the program starts again.
struct LoopEnding {
    int code = 0;
    bool restart = false;
};

// The window host of the GTK toolkit: its main loop, windows and web views.
class ToolkitWindowHost final : public WindowHost {
public:
    ToolkitWindowHost(GMainLoop* loop, const WindowRegistry& windows, MainThreadQueue& main_thread)
        : loop_(loop), windows_(windows), main_thread_(main_thread) {}

    void run_on_main_thread(std::function<void()> task) override;
    void* native_window(std::string_view label) override;
    void* native_webview(std::string_view label) override;
    void exit(int code) override;
    void restart() override;

    // Ends the loop from the main thread.
    void end_loop(LoopEnding ending);
    LoopEnding ending() const { return ending_; }

private:
    GMainLoop* loop_;
    const WindowRegistry& windows_;
    MainThreadQueue& main_thread_;
    LoopEnding ending_;
};

} // namespace aerie::gtk
