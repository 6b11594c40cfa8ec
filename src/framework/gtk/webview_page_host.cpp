#include "framework/gtk/webview_page_host.hpp"

#include "framework/gtk/app_origin.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {

void WebviewPageHost::run_callback(const std::string& webview_label, std::uint64_t handler,
                                   const std::string& envelope_json) {
    std::string script = "window.__AERIE_INTERNALS__ && window.__AERIE_INTERNALS__.runCallback(" +
                         std::to_string(handler) + ", " + envelope_json + ");";
    main_thread_.post([this, webview_label, script = std::move(script)] {
        WebKitWebView* view = windows_.webview(webview_label);
        if (!view)
            return;
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !is_app_origin(uri))
            return;
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

} // namespace aerie::gtk
