#include "framework/gtk/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer user_data) {
    auto* app = static_cast<Application*>(user_data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    auto bytes = app->context().assets->lookup(path);
    if (!bytes)
        bytes = app->context().assets->lookup("/index.html");
    if (!bytes) {
        GError* failure =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
        return;
    }
    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                     "text/html");
    g_object_unref(stream);
    g_bytes_unref(body);
}

} // namespace

void run(std::unique_ptr<Application> app, int argc, char** argv) {
    gtk_init(&argc, &argv);
    const WindowConfig& config = app->context().config.windows.front();
    WebKitWebContext* web_context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web_context, "aerie", serve_asset, app.get(), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    GtkWidget* view = webkit_web_view_new_with_context(web_context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    if (auto hook = app->run_setup(); !hook) {
        std::fprintf(stderr, "%s\n", hook.error().c_str());
        std::_Exit(1);
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "aerie://localhost/index.html");
    gtk_main();
    app->shutdown();
    std::exit(0);
}

} // namespace aerie::gtk
