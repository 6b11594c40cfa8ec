/*
 * Registers the window commands. Most are queries on one GtkWindow that `query` registers through
 * `answer_with_window`: title, theme, sizes, positions, state flags, monitors and cursor.
 * `get_all_windows` checks the configured labels on the main thread, and `monitor_from_point`
 * checks its arguments first. Two mobile-only names always answer an error, and the maximise
 * toggle changes the window. Sizes and positions go with the window's scale factor to
 * `physical_size` and `physical_position`.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/gtk_queries.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <cctype>
#include <string>

namespace aerie::plugins {
namespace {

// False when the window has no GdkWindow yet, that is, before it is realised.
bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface && (gdk_window_get_state(surface) & flag);
}

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

// A null text gives "".
std::string lowered(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "dark" when the toolkit prefers a dark theme or the theme's name says so, else "light".
Result<Json> theme_of(GtkWindow* window) {
    // The theme name that g_object_get returns is a copy and is freed here. For example
    // "Adwaita-dark" gives "dark" even when dark is not preferred.
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    bool dark = prefer_dark || lowered(theme_name).find("dark") != std::string::npos;
    g_free(theme_name);
    return Json(dark ? "dark" : "light");
}

using WindowQuery = Result<Json> (*)(GtkWindow*);

// The window queries and the maximise toggle. The queries that only make sense on mobile
// platforms answer that this platform has no such thing.
class WindowPlugin final : public CommandPlugin {
public:
    WindowPlugin() : CommandPlugin("window") {}

private:
    // Captureless lambdas convert to `WindowQuery`, so each query is a plain function pointer.
    void query(std::string name, WindowQuery body) {
        add_command(std::move(name),
                    [body](CommandInvocation call) { answer_with_window(std::move(call), body); });
    }

    void register_commands(const ApplicationContext& context) override {
        std::vector<std::string> labels;
        for (const auto& window : context.config.windows)
            labels.push_back(window.label);
        // Only configured labels with a native window are listed.
        add_command("get_all_windows", [labels](CommandInvocation call) {
            run_on_main_thread(std::move(call), [labels](CommandInvocation call) {
                Json open = Json::array();
                for (const auto& label : labels)
                    if (app_handle_from_invoke(call).window_host()->native_window(label))
                        open.push_back(label);
                answer(call, open);
            });
        });
        // For example "activity_name is only available on mobile platforms".
        for (const char* mobile_only : {"activity_name", "scene_identifier"})
            add_command(mobile_only, [](CommandInvocation call) {
                answer(call,
                       error(call.message.command + " is only available on mobile platforms"));
            });
        query("title", [](GtkWindow* w) -> Result<Json> {
            const char* title = gtk_window_get_title(w);
            return Json(title ? title : "");
        });
        query("scale_factor", [](GtkWindow* w) -> Result<Json> { return Json(scale_of(w)); });
        query("theme", theme_of);
        // The size from gtk_window_get_size, without the frame.
        query("inner_size", [](GtkWindow* w) -> Result<Json> {
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            return physical_size(width, height, scale_of(w));
        });
        query("outer_size", [](GtkWindow* w) -> Result<Json> {
            // Uses the frame extents once the window is realised; before that, the client size
            // stands in for them.
            GdkRectangle frame{0, 0, 0, 0};
            if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w)))
                gdk_window_get_frame_extents(surface, &frame);
            else
                gtk_window_get_size(w, &frame.width, &frame.height);
            return physical_size(frame.width, frame.height, scale_of(w));
        });
        // The surface's origin on screen; 0,0 when the window is not realised.
        query("inner_position", [](GtkWindow* w) -> Result<Json> {
            int x = 0, y = 0;
            if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w)))
                gdk_window_get_origin(surface, &x, &y);
            return physical_position(x, y, scale_of(w));
        });
        query("outer_position", [](GtkWindow* w) -> Result<Json> {
            int x = 0, y = 0;
            gtk_window_get_position(w, &x, &y);
            return physical_position(x, y, scale_of(w));
        });
        query("is_maximized",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_is_maximized(w))); });
        query("is_minimized", [](GtkWindow* w) -> Result<Json> {
            return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED));
        });
        query("is_fullscreen", [](GtkWindow* w) -> Result<Json> {
            return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
        });
        query("is_always_on_top", [](GtkWindow* w) -> Result<Json> {
            return Json(has_state(w, GDK_WINDOW_STATE_ABOVE));
        });
        query("is_focused",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_is_active(w))); });
        query("is_decorated",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_get_decorated(w))); });
        query("is_resizable",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_get_resizable(w))); });
        // Maximising follows resizing here: the toolkit has no separate switch.
        query("is_maximizable",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_get_resizable(w))); });
        // Always true for every window.
        query("is_minimizable", [](GtkWindow*) -> Result<Json> { return Json(true); });
        query("is_closable",
              [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_get_deletable(w))); });
        query("is_visible", [](GtkWindow* w) -> Result<Json> {
            return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w))));
        });
        query("is_enabled", [](GtkWindow* w) -> Result<Json> {
            return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w))));
        });
        // A window that cannot be resized is left as it is, and null is still answered.
        query("internal_toggle_maximize", [](GtkWindow* w) -> Result<Json> {
            if (gtk_window_get_resizable(w)) {
                if (gtk_window_is_maximized(w))
                    gtk_window_unmaximize(w);
                else
                    gtk_window_maximize(w);
            }
            return Json(nullptr);
        });
        // Null when the window is not realised, since there is no surface to find a monitor for.
        query("current_monitor", [](GtkWindow* w) -> Result<Json> {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w));
            if (!surface)
                return Json(nullptr);
            return monitor_json(
                gdk_display_get_monitor_at_window(gdk_display_get_default(), surface));
        });
        query("primary_monitor", [](GtkWindow*) -> Result<Json> {
            return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
        });
        query("available_monitors", [](GtkWindow*) -> Result<Json> {
            GdkDisplay* display = gdk_display_get_default();
            Json monitors = Json::array();
            // The count is read on each pass of the loop, and each monitor goes through
            // `monitor_json`.
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            return monitors;
        });
        query("cursor_position", [](GtkWindow* w) -> Result<Json> {
            GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
            // Fails when the display has no seat or the seat has no pointer.
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer)
                return error("no pointer device");
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            return physical_position(x, y, scale_of(w));
        });
        // x and y must both be numbers; otherwise the call is rejected, naming x, before any
        // window is looked up.
        add_command("monitor_from_point", [](CommandInvocation call) {
            const Json& args = call_args(call);
            if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") ||
                !args["y"].is_number())
                return reject(call, invalid_args_text(call.message.command, "x",
                                                      "command " + call.message.command +
                                                          " needs the numbers x and y"));
            double x = args["x"].get<double>(), y = args["y"].get<double>();
            answer_with_window(std::move(call), [x, y](GtkWindow* w) -> Result<Json> {
                // The point is divided by the scale factor and truncated. For example, x=3001 at
                // scale 2 gives 1500.
                int scale = scale_of(w);
                return monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(),
                                                                     static_cast<int>(x / scale),
                                                                     static_cast<int>(y / scale)));
            });
        });
    }
};

} // namespace

std::unique_ptr<Plugin> make_window_plugin() {
    return std::make_unique<WindowPlugin>();
}

} // namespace aerie::plugins
