/*
 * Carries the application's window-host calls to GTK. Tasks, exit and restart go through the
 * main-thread queue. Ending stores a LoopEnding and quits the main loop, and run reads it back
 * afterwards.
 */
#include "framework/gtk/toolkit_window_host.hpp"

#include <glib.h>

namespace aerie::gtk {

void ToolkitWindowHost::run_on_main_thread(std::function<void()> task) {
    main_thread_.post(std::move(task));
}

void* ToolkitWindowHost::native_window(std::string_view label) {
    return windows_.window(label);
}

void* ToolkitWindowHost::native_webview(std::string_view label) {
    return windows_.webview(label);
}

void ToolkitWindowHost::exit(int code) {
    main_thread_.post([this, code] { end_loop({code, false}); });
}

void ToolkitWindowHost::restart() {
    main_thread_.post([this] { end_loop({0, true}); });
}

// Stored before quitting, so the ending is set once the loop has returned.
void ToolkitWindowHost::end_loop(LoopEnding ending) {
    ending_ = ending;
    g_main_loop_quit(loop_);
}

} // namespace aerie::gtk
