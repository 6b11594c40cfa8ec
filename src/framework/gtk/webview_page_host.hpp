#pragma once

#include "framework/core/event_bus.hpp"
#include "framework/gtk/event_outbox.hpp"
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/segment_pool.hpp"
#include "framework/gtk/window_registry.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace aerie::gtk {

// Sends the page's event callbacks to its web view through the web-process extension, on the
// main thread, and only while the view shows a page of the application's origin (the
// extension checks the document once more). Each view's events wait in an outbox that paces
// them to what its page takes (see `EventOutbox`); events of one flow, and those of no flow,
// arrive in the order they were emitted.
class WebviewPageHost final : public PageHost,
                              public std::enable_shared_from_this<WebviewPageHost> {
public:
    WebviewPageHost(const WindowRegistry& windows, MainThreadQueue& main_thread,
                    SegmentPool& segments, EventOutbox::Limits limits = {})
        : windows_(windows), main_thread_(main_thread), segments_(segments), limits_(limits) {}

    void run_callback(const std::string& webview_label, std::uint64_t document,
                      std::uint64_t handler, EventEnvelope envelope) override;

    // On the main thread: the page of `webview_label` has taken the events it held.
    void taken(const std::string& webview_label, std::span<const std::uint64_t> sequences);
    // On the main thread: the view's page is gone or replaced; its events are dropped.
    void forget(const std::string& webview_label);

private:
    std::shared_ptr<EventOutbox> outbox(const std::string& webview_label);
    void send_what_is_due(const std::string& webview_label);
    void send(WebKitWebView* view, const std::string& webview_label, EventOutbox::Batch batch);

    const WindowRegistry& windows_;
    MainThreadQueue& main_thread_;
    SegmentPool& segments_;
    const EventOutbox::Limits limits_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<EventOutbox>, std::less<>> outboxes_;
};

} // namespace aerie::gtk
