/*
 * Allows WebKit automation on a context; each session that asks for a web view is given the
 * registry's first web view.
 */
#include "framework/gtk/automation.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer windows) {
    return static_cast<const WindowRegistry*>(windows)->first_webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer windows) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), windows);
}

} // namespace

void allow_automation(WebKitWebContext* web_context, const WindowRegistry& windows) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // The registry is handed by pointer to every session's handler, so it must outlive the
    // context.
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<WindowRegistry*>(&windows));
}

} // namespace aerie::gtk
