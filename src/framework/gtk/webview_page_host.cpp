#include "framework/gtk/webview_page_host.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {

void WebviewPageHost::run_callback(const std::string& webview_label, std::uint64_t document,
                                   std::uint64_t handler, EventEnvelope envelope) {
    const std::optional<std::string> json =
        envelope.payload_is_text ? json_of_invalid_text(*envelope.payload) : std::nullopt;
    const auto kind =
        envelope.payload_is_text && !json ? channel::BodyKind::text : channel::BodyKind::json;
    auto payload = std::make_shared<OutgoingBody>(
        outgoing_body(BodyDestination{segments_, segments_.borrower(webview_label)},
                      json ? *json : *envelope.payload));
    // An event dropped here gives its segment back as its body goes.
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
