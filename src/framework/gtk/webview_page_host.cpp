#include "framework/gtk/webview_page_host.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"
#include "platform/utf8.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {

// A string payload goes as its text; one that is not valid UTF-8 goes as JSON, with U+FFFD in
// place of the invalid bytes.
void WebviewPageHost::run_callback(const std::string& webview_label, std::uint64_t document,
                                   std::uint64_t handler, EventEnvelope envelope) {
    auto kind = channel::BodyKind::json;
    std::string_view payload_text = *envelope.payload;
    std::string replaced;
    if (envelope.payload_is_text && !kestrune::platform::first_utf8_error(payload_text)) {
        kind = channel::BodyKind::text;
    } else if (envelope.payload_is_text) {
        replaced = InvokeAnswer::to_text(Json(*envelope.payload));
        payload_text = replaced;
    }
    auto payload = std::make_shared<OutgoingBody>(
        outgoing_body(BodyDestination{segments_, webview_label}, payload_text));
    main_thread_.post(
        [this, webview_label, document, handler, head = std::move(envelope.head), kind, payload] {
            WebKitWebView* view = windows_.webview(webview_label);
            if (!view)
                return;
            const char* uri = webkit_web_view_get_uri(view);
            if (!uri || !is_app_origin(uri))
                return;
            webkit_web_view_send_message_to_page(
                view, event_message(document, handler, head, kind, std::move(*payload)), nullptr,
                nullptr, nullptr);
        });
}

} // namespace aerie::gtk
