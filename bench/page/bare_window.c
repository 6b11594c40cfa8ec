/* The reference for the page benchmark: one GTK window with one WebKit view and nothing else,
 * loading the address it is given. With --automation it lets WebKitWebDriver drive that view. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* The automation session asks for a web view to drive, and this returns the one view built in main
   rather than making a new one. The view comes in as user data when the signal is connected. */
static WebKitWebView* hand_over_view(WebKitAutomationSession* session, gpointer view) {
    (void)session;
    return WEBKIT_WEB_VIEW(view);
}

/* Runs when the page asks to close its view. Destroying the window fires its destroy handler,
   which leaves gtk_main. */
static void close_window(WebKitWebView* view, gpointer window) {
    (void)view;
    gtk_widget_destroy(GTK_WIDGET(window));
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer view) {
    (void)context;
    /* Connected once for each session the context starts, so every session is handed the same
       view. */
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    gboolean automation = FALSE;
    const char* url = "about:blank";
    for (int i = 1; i < argc; ++i) {
        /* Every argument other than --automation is taken as the address, so the last one wins.
           With no address, about:blank loads. */
        if (strcmp(argv[i], "--automation") == 0)
            automation = TRUE;
        else
            url = argv[i];
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    /* is-controlled-by-automation is a construct-time property, which is why the view is made with
       g_object_new and not webkit_web_view_new. */
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation, NULL));
    if (automation) {
        /* Automation is allowed on the shared default context before the main loop starts, so a
           WebDriver session can begin once gtk_main runs. */
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "close", G_CALLBACK(close_window), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_main();
    return 0;
}
