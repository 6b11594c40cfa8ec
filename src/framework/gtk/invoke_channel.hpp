#pragma once

#include "framework/core/application.hpp"
#include "framework/gtk/invoke_key.hpp"
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/window_registry.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace aerie::gtk {

// Serves the page's calls: checks the caller, hands the call to the application and finishes
// the request with the one answer, on the main thread, whichever thread resolves it.
class InvokeChannel {
public:
    InvokeChannel(Application& app, const InvokeKey& key, const WindowRegistry& windows,
                  MainThreadQueue& main_thread)
        : app_(app), key_(key), windows_(windows), main_thread_(main_thread) {}

    // Called on the main thread for every request on an invoke path.
    void handle(WebKitURISchemeRequest* request);

private:
    Application& app_;
    const InvokeKey& key_;
    const WindowRegistry& windows_;
    MainThreadQueue& main_thread_;
};

} // namespace aerie::gtk
