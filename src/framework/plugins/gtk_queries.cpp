/*
 * Helpers for commands that inspect a window, a web view or a monitor. The window and web view
 * lookups run on the main thread, find the target by label and answer the call with the query's
 * result. The JSON builders multiply GDK's sizes and positions by the monitor's scale factor.
 */
#include "framework/plugins/gtk_queries.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/plugins/command_plugin.hpp"

namespace aerie::plugins {
namespace {

// Falls back when the call has no "label" text argument.
std::string label_of(const CommandInvocation& call, const std::string& fallback) {
    return text_member(call_args(call), "label").value_or(fallback);
}

} // namespace

void answer_with_window(CommandInvocation call, std::function<Result<Json>(GtkWindow*)> query) {
    run_on_main_thread(std::move(call), [query = std::move(query)](CommandInvocation call) {
        std::string label = label_of(call, call.message.webview.window_label);
        auto* window = static_cast<GtkWindow*>(
            app_handle_from_invoke(call).window_host()->native_window(label));
        // A missing target answers with an error, and the query is never called.
        if (!window)
            return answer(call, error("window not found: " + label));
        answer(call, query(window));
    });
}

void answer_with_webview(CommandInvocation call,
                         std::function<Result<Json>(WebKitWebView*, GtkWindow*)> query) {
    run_on_main_thread(std::move(call), [query = std::move(query)](CommandInvocation call) {
        std::string label = label_of(call, call.message.webview.webview_label);
        WindowHost* host = app_handle_from_invoke(call).window_host();
        auto* webview = static_cast<WebKitWebView*>(host->native_webview(label));
        if (!webview)
            return answer(call, error("webview not found: " + label));
        // The query gets the web view's top-level widget as a window only when it is a GtkWindow,
        // otherwise null.
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(webview));
        answer(call, query(webview, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr));
    });
}

// For example, 800x600 at scale 2 gives 1600x1200.
Json physical_size(int width, int height, int scale) {
    return Json{{"width", width * scale}, {"height", height * scale}};
}

Json physical_position(int x, int y, int scale) {
    return Json{{"x", x * scale}, {"y", y * scale}};
}

Json monitor_json(GdkMonitor* monitor) {
    if (!monitor)
        return nullptr;
    GdkRectangle area, work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    // A monitor without a model name reports null as its name, and a null monitor gives null
    // overall.
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", physical_size(area.width, area.height, scale)},
                {"position", physical_position(area.x, area.y, scale)},
                {"workArea",
                 {{"position", physical_position(work.x, work.y, scale)},
                  {"size", physical_size(work.width, work.height, scale)}}},
                {"scaleFactor", scale}};
}

} // namespace aerie::plugins
