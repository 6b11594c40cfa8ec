/* The reference for the window benchmarks: one GTK window with one WebKit view and no
 * framework, whose own URI scheme answers fetches the way the framework's calls were once
 * answered: "/answer?kind=bytes|json&size=N" gives N bytes ('k') or a JSON string of N
 * characters, "/small" gives "null", anything else a blank page. With --automation it lets
 * WebKitWebDriver drive the view. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char blank_page[] =
    "<!doctype html><html><head><title>bare</title></head><body></body></html>";

/* Hands BODY to WebKit as the whole response. The memory stream frees it with g_free, so BODY must
   come from GLib's allocator: g_strdup or g_malloc, as every caller here does. The local stream
   reference is dropped right after the request is finished. */
static void finish(WebKitURISchemeRequest* request, char* body, gsize length, const char* type) {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, type);
    g_object_unref(stream);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    /* Only the path decides the route; the query is read further down. */
    if (strcmp(path, "/small") == 0) {
        finish(request, g_strdup("null"), 4, "application/json");
        return;
    }
    if (strcmp(path, "/answer") != 0) {
        /* sizeof counts the closing NUL, so one is taken off to send only the page's characters. */
        finish(request, g_strdup(blank_page), sizeof blank_page - 1, "text/html");
        return;
    }
    /* The first "size=" anywhere in the whole URI is taken. Without it, or with no digits after
       it, strtoull gives 0 and the body is empty. */
    const char* size_text = strstr(uri, "size=");
    gsize size = size_text ? (gsize)strtoull(size_text + 5, NULL, 10) : 0;
    gboolean json = strstr(uri, "kind=json") != NULL;
    /* A JSON answer puts two quotes around N filler characters. For example, size=3 gives five
       bytes of 'k', whose first and last are then replaced, so the body is "kkk" with its quotes. */
    gsize length = json ? size + 2 : size;
    char* body = g_malloc(length);
    memset(body, 'k', length);
    if (json) {
        body[0] = '"';
        body[length - 1] = '"';
    }
    finish(request, body, length, json ? "application/json" : "application/octet-stream");
}

/* Whenever the automation session asks for a new view, it is given the single view this window
   already shows, so WebDriver works on that page. */
static WebKitWebView* hand_over_view(WebKitAutomationSession* session, gpointer view) {
    (void)session;
    return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer view) {
    (void)context;
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    /* Only an exact --automation as the first argument turns on WebDriver control. */
    gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    /* The view is built on the context that holds the scheme. It is flagged as controlled by
       automation only when --automation was given. */
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation, NULL));
    if (automation) {
        /* Automation is allowed, and each started session is given the view, before the first page
           loads. */
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_main();
    return 0;
}
