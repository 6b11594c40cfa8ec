/*
 * Receives the extension's user messages on each attached view and acts on them by name. A
 * document announcement marks the extension seen and tells the segment pool the page runs; a
 * release gives a segment back; a taken message reports events; an invoke becomes a call to the
 * application. Every call gets its own Resolver. Whatever thread resolves it, reply builds the
 * answer's body (a record, a writer's output or a plain body) and sends it through the main-thread
 * queue, which also drops the reference taken on the message.
 */
#include "framework/gtk/page_channel.hpp"

#include "framework/core/call_guard.hpp"
#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"

#include <cstring>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// What of an answer's body goes to the page, and as what.
struct PageBody {
    channel::BodyKind kind;
    // By default the whole body is sent; a bare JSON string is sent from its second byte, two
    // bytes shorter.
    std::size_t from = 0;
    std::size_t length = std::string::npos;
};

// A JSON answer that is one string with no escape in it goes as the text between its quotes:
// the page receives the same string without parsing the whole answer.
PageBody page_body(InvokeAnswer& answer) {
    const std::string& body = answer.body;
    if (answer.raw)
        return {channel::BodyKind::bytes};
    if (answer.text) {
        auto json = json_of_invalid_text(body);
        if (!json)
            return {channel::BodyKind::text};
        // The body is replaced here, which is why the answer is taken by non-const reference.
        answer.body = std::move(*json);
        return {channel::BodyKind::json};
    }
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"' &&
        !std::memchr(body.data(), '\\', body.size()))
        return {channel::BodyKind::text, 1, body.size() - 2};
    return {channel::BodyKind::json};
}

void send_reply(MainThreadQueue& main_thread, WebKitUserMessage* message, bool ok,
                channel::BodyKind kind, OutgoingBody body) {
    // The body is moved into a shared_ptr so that the lambda stays copyable, as std::function
    // needs, without copying the body.
    auto carried = std::make_shared<OutgoingBody>(std::move(body));
    main_thread.run_or_post([message, ok, kind, carried] {
        webkit_user_message_send_reply(message, answer_message(ok, kind, std::move(*carried)));
        // Balances the g_object_ref taken in on_message, after the reply has been handed to WebKit
        // on the main thread.
        g_object_unref(message);
    });
}

// Replies to `message` with `answer` on the main thread and lets the message go. An answer
// that cannot be made ready (no memory for it) is replaced by an error, so the message still
// gets its one reply.
void reply(MainThreadQueue& main_thread, const BodyDestination& destination,
           WebKitUserMessage* message, InvokeAnswer answer) {
    try {
        if (answer.text_members) {
            if (auto body = written_body(
                    destination, record_writer(std::move(answer.body), answer.text_members)))
                return send_reply(main_thread, message, answer.ok, channel::BodyKind::record,
                                  std::move(*body));
            // A record that cannot be written becomes a failure answer, which continues down the
            // steps below.
            answer = InvokeAnswer::failure("the answer could not be sent");
        }
        // A body that cannot be written whole gives way to the answer its writer names, once.
        for (int tries = 0; answer.writer && tries < 2; ++tries) {
            const std::shared_ptr<const BodyWriter> writer = std::move(answer.writer);
            if (auto body = written_body(destination, *writer))
                return send_reply(main_thread, message, answer.ok,
                                  answer.raw ? channel::BodyKind::bytes : channel::BodyKind::text,
                                  std::move(*body));
            answer = writer->instead();
        }
        if (!answer.writer) {
            const PageBody sent = page_body(answer);
            return send_reply(
                main_thread, message, answer.ok, sent.kind,
                outgoing_body(destination,
                              std::string_view(answer.body).substr(sent.from, sent.length)));
        }
    } catch (...) {
    }
    // Reached after any exception or when no writer succeeded. The failure is a short JSON string
    // inside the message, needing no memfd.
    OutgoingBody failure;
    failure.in_message = "\"the answer could not be sent\"";
    send_reply(main_thread, message, false, channel::BodyKind::json, std::move(failure));
}

} // namespace

void PageChannel::attach(WebKitWebView* view) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
}

int PageChannel::on_message(WebKitWebView* view, WebKitUserMessage* message, void* self) {
    auto* channel = static_cast<PageChannel*>(self);
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, channel::document_message) == 0) {
        const char* uri = webkit_web_view_get_uri(view);
        // Stays true once set, even when later announcements come from pages of another origin.
        channel->extension_seen_ = channel->extension_seen_ || (uri && is_app_origin(uri));
        if (auto label = channel->windows_.label_of(view))
            channel->segments_.page_runs(*label);
        return TRUE;
    }
    if (std::strcmp(name, channel::release_message) == 0) {
        channel->take_back_segment(view, message);
        return TRUE;
    }
    if (std::strcmp(name, channel::taken_message) == 0) {
        channel->take_events(view, message);
        return TRUE;
    }
    // Names not handled here return FALSE, leaving the message to other handlers of the signal.
    if (std::strcmp(name, channel::invoke_message) != 0)
        return FALSE;
    // The extra reference keeps the message alive past this handler until its reply is sent,
    // possibly from another thread's resolve.
    channel->serve_call(view, WEBKIT_USER_MESSAGE(g_object_ref(message)));
    return TRUE;
}

void PageChannel::on_web_process_ended(WebKitWebView* view, int, void* self) {
    auto* channel = static_cast<PageChannel*>(self);
    if (auto label = channel->windows_.label_of(view)) {
        // The ended process can no longer give back its segments or take its pending events, so
        // both are dropped for that label.
        channel->segments_.forget(*label);
        channel->events_.forget(*label);
    }
}

void PageChannel::take_back_segment(WebKitWebView* view, WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    // Parameters of any other form are ignored, giving nothing back.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::release_format)))
        return;
    guint64 segment = 0;
    g_variant_get(params, channel::release_format, &segment);
    if (auto label = windows_.label_of(view))
        segments_.give_back(*label, segment);
}

void PageChannel::take_events(WebKitWebView* view, WebKitUserMessage* message) {
    if (auto label = windows_.label_of(view))
        events_.taken(*label, sequences_of(webkit_user_message_get_parameters(message)));
}

void PageChannel::serve_call(WebKitWebView* view, WebKitUserMessage* message) {
    // The one answer of the message, whatever happens from here on: a refusal, the
    // command's answer, an escaped exception, or the error of a call dropped unanswered.
    MainThreadQueue* main_thread = &main_thread_;
    // A view with no registered label serves its call under the empty label.
    const std::string label = windows_.label_of(view).value_or("");
    // Shared so that every copy of the resolver's callback points at one destination.
    auto destination = std::make_shared<const BodyDestination>(
        BodyDestination{segments_, segments_.borrower(label)});
    Resolver resolver([main_thread, destination, message](InvokeAnswer answer) {
        reply(*main_thread, *destination, message, std::move(answer));
    });
    answer_escaped_exceptions(resolver, [&] {
        const char* uri = webkit_web_view_get_uri(view);
        // The origin is checked before the message is read, so a refused call's payload is never
        // read.
        if (!uri || !is_app_origin(uri))
            return resolver.resolve(InvokeAnswer::failure(
                "calls are accepted only from pages of the application's origin"));
        auto incoming = read_call_message(message);
        if (!incoming)
            return resolver.resolve(InvokeAnswer::failure(incoming.error()));
        auto parsed = parse_invoke_request(std::move(incoming->request));
        if (!parsed)
            return resolver.resolve(InvokeAnswer::failure(parsed.error()));

        InvokingWebview caller{label, label, true, app_.handle(), incoming->document};
        app_.invoke(CommandInvocation{
            InvokeMessage{std::move(caller), std::move(parsed->headers), std::move(parsed->command),
                          std::move(parsed->payload), std::move(parsed->payload_text)},
            resolver});
    });
}

} // namespace aerie::gtk
