#include "framework/gtk/webview_page_host.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {

void WebviewPageHost::run_callback(const std::string& webview_label, std::uint64_t document,
                                   std::uint64_t handler, std::string envelope_json) {
    auto envelope = std::make_shared<OutgoingBody>(
        outgoing_body(BodyDestination{segments_, webview_label}, std::move(envelope_json)));
    main_thread_.post([this, webview_label, document, handler, envelope] {
        WebKitWebView* view = windows_.webview(webview_label);
        if (!view)
            return;
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !is_app_origin(uri))
            return;
        webkit_web_view_send_message_to_page(view,
                                             event_message(document, handler, std::move(*envelope)),
                                             nullptr, nullptr, nullptr);
    });
}

} // namespace aerie::gtk
