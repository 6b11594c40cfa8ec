#pragma once

#include "framework/core/event_bus.hpp"
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/segment_pool.hpp"
#include "framework/gtk/window_registry.hpp"

namespace aerie::gtk {

// Sends the page's event callbacks to its web view through the web-process extension, on the
// main thread, in the order the events were emitted, and only while the view shows a page of
// the application's origin (the extension checks the document once more).
class WebviewPageHost final : public PageHost {
public:
    WebviewPageHost(const WindowRegistry& windows, MainThreadQueue& main_thread,
                    SegmentPool& segments)
        : windows_(windows), main_thread_(main_thread), segments_(segments) {}

    void run_callback(const std::string& webview_label, std::uint64_t document,
                      std::uint64_t handler, EventEnvelope envelope) override;

private:
    const WindowRegistry& windows_;
    MainThreadQueue& main_thread_;
    SegmentPool& segments_;
};

} // namespace aerie::gtk
