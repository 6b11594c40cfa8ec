#pragma once

#include "framework/core/application.hpp"
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/segment_pool.hpp"
#include "framework/gtk/webview_page_host.hpp"
#include "framework/gtk/window_registry.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace aerie::gtk {

// Serves the page's calls that the web-process extension sends to a web view: checks that the
// view shows a page of the application's origin (a refused call reads nothing and runs
// nothing), hands the call to the application and replies with its one answer, on the main
// thread, whichever thread resolves it. Takes back the segments the page has read, forgets
// those lent to a web process that has ended, and tells `events` which events the page has
// taken and when its process has ended.
class PageChannel {
public:
    PageChannel(Application& app, const WindowRegistry& windows, MainThreadQueue& main_thread,
                SegmentPool& segments, WebviewPageHost& events)
        : app_(app), windows_(windows), main_thread_(main_thread), segments_(segments),
          events_(events) {}

    // Takes the extension's messages to `view`. The channel outlives the view.
    void attach(WebKitWebView* view);

    // Whether the extension has announced a document of the application's origin.
    bool extension_seen() const { return extension_seen_; }

private:
    static int on_message(WebKitWebView* view, WebKitUserMessage* message, void* self);
    static void on_web_process_ended(WebKitWebView* view, int reason, void* self);
    void serve_call(WebKitWebView* view, WebKitUserMessage* message);
    void take_back_segment(WebKitWebView* view, WebKitUserMessage* message);
    void take_events(WebKitWebView* view, WebKitUserMessage* message);

    Application& app_;
    const WindowRegistry& windows_;
    MainThreadQueue& main_thread_;
    SegmentPool& segments_;
    WebviewPageHost& events_;
    bool extension_seen_ = false;
};

} // namespace aerie::gtk
