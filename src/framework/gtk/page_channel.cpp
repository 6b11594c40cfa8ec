#include "framework/gtk/page_channel.hpp"

#include "framework/core/call_guard.hpp"
#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"
#include "platform/utf8.hpp"

#include <cstring>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// What of an answer's body goes to the page, and as what.
struct PageBody {
    channel::BodyKind kind;
    std::size_t from = 0;
    std::size_t length = std::string::npos;
};

// A text that is not valid UTF-8 goes as JSON, with U+FFFD in place of the invalid bytes. A
// JSON answer that is one string with no escape in it goes as the text between its quotes:
// the page receives the same string without parsing the whole answer.
PageBody page_body(InvokeAnswer& answer) {
    const std::string& body = answer.body;
    if (answer.raw)
        return {channel::BodyKind::bytes};
    if (answer.text) {
        if (!kestrune::platform::first_utf8_error(body))
            return {channel::BodyKind::text};
        answer.body = answer.json_text();
        return {channel::BodyKind::json};
    }
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"' &&
        !std::memchr(body.data(), '\\', body.size()))
        return {channel::BodyKind::text, 1, body.size() - 2};
    return {channel::BodyKind::json};
}

void send_reply(MainThreadQueue& main_thread, WebKitUserMessage* message, bool ok,
                channel::BodyKind kind, OutgoingBody body) {
    auto carried = std::make_shared<OutgoingBody>(std::move(body));
    main_thread.run_or_post([message, ok, kind, carried] {
        webkit_user_message_send_reply(message, answer_message(ok, kind, std::move(*carried)));
        g_object_unref(message);
    });
}

// Replies to `message` with `answer` on the main thread and lets the message go. An answer
// that cannot be made ready (no memory for it) is replaced by an error, so the message still
// gets its one reply.
void reply(MainThreadQueue& main_thread, WebKitUserMessage* message, InvokeAnswer answer) {
    try {
        if (answer.writer)
            return send_reply(main_thread, message, answer.ok, channel::BodyKind::text,
                              written_body(*answer.writer));
        const PageBody sent = page_body(answer);
        return send_reply(main_thread, message, answer.ok, sent.kind,
                          outgoing_body(std::move(answer.body), sent.from, sent.length));
    } catch (...) {
    }
    OutgoingBody failure;
    failure.in_message = "\"the answer could not be sent\"";
    send_reply(main_thread, message, false, channel::BodyKind::json, std::move(failure));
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
    // The one answer of the message, whatever happens from here on: a refusal, the
    // command's answer, an escaped exception, or the error of a call dropped unanswered.
    MainThreadQueue* main_thread = &main_thread_;
    Resolver resolver([main_thread, message](InvokeAnswer answer) {
        reply(*main_thread, message, std::move(answer));
    });
    answer_escaped_exceptions(resolver, [&] {
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !is_app_origin(uri))
            return resolver.resolve(InvokeAnswer::failure(
                "calls are accepted only from pages of the application's origin"));
        auto incoming = read_call_message(message);
        if (!incoming)
            return resolver.resolve(InvokeAnswer::failure(incoming.error()));
        auto parsed = parse_invoke_request(std::move(incoming->request));
        if (!parsed)
            return resolver.resolve(InvokeAnswer::failure(parsed.error()));

        std::string label = windows_.label_of(view).value_or("");
        InvokingWebview caller{label, label, true, app_.handle(), incoming->document};
        app_.invoke(CommandInvocation{
            InvokeMessage{std::move(caller), std::move(parsed->headers), std::move(parsed->command),
                          std::move(parsed->payload), std::move(parsed->payload_text)},
            resolver});
    });
}

} // namespace aerie::gtk
