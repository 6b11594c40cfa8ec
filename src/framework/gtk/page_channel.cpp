#include "framework/gtk/page_channel.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"
#include "platform/utf8.hpp"

#include <cstring>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// Replies to `message` on the main thread and lets it go.
void reply(MainThreadQueue& main_thread, WebKitUserMessage* message, bool ok,
           channel::BodyKind kind, OutgoingBody body) {
    auto carried = std::make_shared<OutgoingBody>(std::move(body));
    main_thread.run_or_post([message, ok, kind, carried] {
        webkit_user_message_send_reply(message, answer_message(ok, kind, std::move(*carried)));
        g_object_unref(message);
    });
}

// How the page receives the answer. A text that is not valid UTF-8 goes as JSON, with U+FFFD
// in place of the invalid bytes.
channel::BodyKind body_kind(InvokeAnswer& answer) {
    if (answer.raw)
        return channel::BodyKind::bytes;
    if (!answer.text)
        return channel::BodyKind::json;
    if (!kestrune::platform::first_utf8_error(answer.body))
        return channel::BodyKind::text;
    answer.body = answer.json_text();
    return channel::BodyKind::json;
}

void refuse(MainThreadQueue& main_thread, WebKitUserMessage* message, const std::string& text) {
    InvokeAnswer answer = InvokeAnswer::failure(text);
    reply(main_thread, message, false, channel::BodyKind::json,
          outgoing_body(std::move(answer.body)));
}

} // namespace

void PageChannel::attach(WebKitWebView* view) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), this);
}

int PageChannel::on_message(WebKitWebView* view, WebKitUserMessage* message, void* self) {
    auto* channel = static_cast<PageChannel*>(self);
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, channel::document_message) == 0) {
        const char* uri = webkit_web_view_get_uri(view);
        channel->extension_seen_ = channel->extension_seen_ || (uri && is_app_origin(uri));
        return TRUE;
    }
    if (std::strcmp(name, channel::invoke_message) != 0)
        return FALSE;
    channel->serve_call(view, WEBKIT_USER_MESSAGE(g_object_ref(message)));
    return TRUE;
}

void PageChannel::serve_call(WebKitWebView* view, WebKitUserMessage* message) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_app_origin(uri))
        return refuse(main_thread_, message,
                      "calls are accepted only from pages of the application's origin");
    auto incoming = read_call_message(message);
    if (!incoming)
        return refuse(main_thread_, message, incoming.error());
    auto parsed = parse_invoke_request(std::move(incoming->request));
    if (!parsed)
        return refuse(main_thread_, message, parsed.error());

    std::string label = windows_.label_of(view).value_or("");
    InvokingWebview caller{label, label, true, app_.handle(), incoming->document};
    MainThreadQueue* main_thread = &main_thread_;
    Resolver resolver([main_thread, message](InvokeAnswer answer) {
        const channel::BodyKind kind = body_kind(answer);
        reply(*main_thread, message, answer.ok, kind, outgoing_body(std::move(answer.body)));
    });
    app_.invoke(CommandInvocation{
        InvokeMessage{std::move(caller), std::move(parsed->headers), std::move(parsed->command),
                      std::move(parsed->payload), std::move(parsed->payload_text)},
        std::move(resolver)});
}

} // namespace aerie::gtk
