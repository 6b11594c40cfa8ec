/*
 * Builds one top-level window with its web view. open_window applies the title, default size, size
 * limits, resizability, decorations, position, icon, maximized and fullscreen state. It then makes
 * the view with per-page scripts and settings. It wires closing so that the title bar's close
 * button goes through the page, and the view's close signal destroys the window. Finally it shows
 * either the whole window or only the view.
 */
#include "framework/gtk/window_factory.hpp"

#include "framework/gtk/leave_question.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

constexpr const char* app_pages[] = {"aerie://localhost/*", nullptr};

WebKitUserContentManager* page_scripts_manager(const std::vector<std::string>& scripts) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (const auto& source : scripts) {
        // Each script goes into the top frame only, at document start, in the order given. The
        // manager keeps its own reference, so the script is unreferenced after adding.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    return manager;
}

void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    // Four bytes per pixel: a 32×32 icon needs 32·32·4 = 4096 bytes. A zero side or a shorter
    // buffer leaves the window's icon unset, and extra bytes are ignored.
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < expected)
        return;
    // Exactly `expected` bytes are copied into the GBytes. The pixbuf holds its own reference, and
    // rows are width·4 bytes apart, with alpha.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), expected);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
    GdkGeometry geometry{};
    int hints = 0;
    // When only one minimum is set, the other is 0. A missing maximum side is G_MAXSHORT. No hints
    // are applied when no limit is set.
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
}

// With the framework's own drop handling off, drops belong to the page: a file the page does
// not take must not replace the page either.
gboolean refuse_file_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    // Other decisions, such as responses and new windows, keep WebKit's default handling because
    // FALSE is returned.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only requests whose URI starts with "file:" are ignored. Returning TRUE ends the signal's
    // handling there.
    if (!uri || !g_str_has_prefix(uri, "file:"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void close_window_of_view(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// The close button of the title bar asks the page first: its beforeunload handler may keep
// the window open (unsaved edits), and the program's own question asks the user. Driven by
// WebDriver, which answers the page's prompts itself, WebKit asks the page and the view's
// "close" signal ends the window; a page whose web process does not answer cannot ask then,
// so its window closes at once.
gboolean ask_page_before_closing(GtkWidget*, GdkEvent*, gpointer view) {
    auto* web_view = WEBKIT_WEB_VIEW(view);
    // When request_close answers true, the delete is stopped and the window stays open for now. An
    // unresponsive web process gets FALSE, which lets GTK destroy the window at once.
    if (request_close(web_view))
        return TRUE;
    if (!webkit_web_view_get_is_web_process_responsive(web_view))
        return FALSE;
    // The window is destroyed later, if at all, by the view's "close" signal.
    webkit_web_view_try_close(web_view);
    return TRUE;
}

WebKitWebView* make_view(const WindowConfig& config, const WindowParts& parts) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, config.devtools);
    WebKitUserContentManager* scripts = page_scripts_manager(parts.page_scripts);
    // The view takes its own references to the content manager and the settings, so both are
    // unreferenced right after it is made.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.web_context, "user-content-manager",
                     scripts, "settings", settings, "is-controlled-by-automation",
                     static_cast<gboolean>(parts.controlled_by_automation), nullptr));
    g_object_unref(scripts);
    g_object_unref(settings);
    // Only when drag and drop is off are file navigations refused.
    if (!config.drag_drop_enabled)
        g_signal_connect(view, "decide-policy", G_CALLBACK(refuse_file_navigation), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(close_window_of_view), nullptr);
    return view;
}

} // namespace

OpenedWindow open_window(const WindowConfig& config, const WindowParts& parts) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    apply_size_limits(window, config);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    if (config.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (parts.icon)
        apply_icon(window, *parts.icon);
    if (config.maximized)
        gtk_window_maximize(window);
    if (config.fullscreen)
        gtk_window_fullscreen(window);

    WebKitWebView* view = make_view(config, parts);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Under automation no leave question is attached, since WebDriver answers the page's prompts.
    if (!parts.controlled_by_automation)
        ask_before_leaving(view, window, parts.product_name);
    // The view is passed as signal data so the close handler can ask the page.
    g_signal_connect(window, "delete-event", G_CALLBACK(ask_page_before_closing), view);
    // When the window is hidden, only the view is marked shown, so showing the window later also
    // shows the view.
    if (config.visible)
        gtk_widget_show_all(GTK_WIDGET(window));
    else
        gtk_widget_show(GTK_WIDGET(view));
    return {window, view};
}

} // namespace aerie::gtk
