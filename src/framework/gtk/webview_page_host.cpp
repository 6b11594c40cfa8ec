/*
 * Carries event callbacks from any thread to the web views' pages. run_callback turns an envelope
 * into an event and queues it in that view's outbox, created on demand. It then posts a pass to
 * the main thread. Each pass, send_what_is_due, drops the events if the view is not showing an
 * application page; otherwise it sends every due batch as a WebKit user message. The page's reply
 * lists the sequences it still holds, which goes back to the outbox, and another pass follows.
 * taken and forget also act on the same outbox.
 */
#include "framework/gtk/webview_page_host.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/page_message.hpp"

#include <vector>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// What the reply to a batch's message needs: the host (which may have gone), the view and the
// batch; and the loan of the segment that carries its payloads, which ends with the reply.
struct BatchInFlight {
    // Held weakly so that a reply arriving after the host is destroyed only releases the segment.
    std::weak_ptr<WebviewPageHost> host;
    std::string webview_label;
    std::uint64_t batch = 0;
    SegmentPool::Loan loan;
};

} // namespace

void WebviewPageHost::run_callback(const std::string& webview_label, std::uint64_t document,
                                   std::uint64_t handler, EventEnvelope envelope) {
    // A text payload for which json_of_invalid_text gives a value is sent as that JSON. Text
    // without one stays text, and any non-text payload is JSON.
    std::optional<std::string> json =
        envelope.payload_is_text ? json_of_invalid_text(*envelope.payload) : std::nullopt;
    const auto kind =
        envelope.payload_is_text && !json ? channel::BodyKind::text : channel::BodyKind::json;
    EventOutbox::Event event{
        document, handler, std::move(envelope.head),
        json ? std::make_shared<const std::string>(std::move(*json)) : envelope.payload, kind};
    // When queue answers false, no pass is scheduled for this event.
    if (!outbox(webview_label)->queue(std::move(event), std::move(envelope.share)))
        return;
    // Captures a weak pointer and a copy of the label, so the pass is skipped if the host has gone
    // by the time the main thread runs it.
    main_thread_.post([host = weak_from_this(), webview_label] {
        if (auto self = host.lock())
            self->send_what_is_due(webview_label);
    });
}

void WebviewPageHost::taken(const std::string& webview_label,
                            std::span<const std::uint64_t> sequences) {
    outbox(webview_label)->taken(sequences);
    send_what_is_due(webview_label);
}

void WebviewPageHost::forget(const std::string& webview_label) {
    outbox(webview_label)->forget();
}

// The mutex guards only the map: each label gets one outbox, made on first use with the host's
// limits. Every later call gets that same shared outbox, even after forget.
std::shared_ptr<EventOutbox> WebviewPageHost::outbox(const std::string& webview_label) {
    std::lock_guard lock(mutex_);
    auto& box = outboxes_[webview_label];
    if (!box)
        box = std::make_shared<EventOutbox>(limits_);
    return box;
}

void WebviewPageHost::send_what_is_due(const std::string& webview_label) {
    auto box = outbox(webview_label);
    // The pass begins before the view is looked up. A missing view, a view with no URI, or a page
    // outside the application's origin drops the queued events.
    box->begin_pass();
    WebKitWebView* view = windows_.webview(webview_label);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri || !is_app_origin(uri))
        return box->forget();
    // Sends batches until next_batch has none left.
    while (auto batch = box->next_batch())
        send(view, webview_label, std::move(*batch));
}

void WebviewPageHost::send(WebKitWebView* view, const std::string& webview_label,
                           EventOutbox::Batch batch) {
    WebKitUserMessage* message = nullptr;
    SegmentPool::Loan loan;
    // Everything that can throw while building the message is inside the try. The segment's loan
    // is moved out only once the message exists.
    try {
        std::vector<std::string_view> payloads;
        payloads.reserve(batch.events.size());
        for (const EventOutbox::Sent& sent : batch.events)
            payloads.push_back(*sent.event.payload);
        OutgoingBody body =
            gathered_body(BodyDestination{segments_, segments_.borrower(webview_label)}, payloads);
        message = events_message(batch.events, body);
        loan = std::move(body.loan);
    } catch (...) {
        // No memory for the message: its events are dropped, as a failed emit drops one, and
        // its segment goes back with its body.
        return outbox(webview_label)->received(batch.id, {});
    }
    // Owned from here by the reply callback's unique_ptr, which frees it whether the send succeeds
    // or fails.
    auto* in_flight = new BatchInFlight{weak_from_this(), webview_label, batch.id, std::move(loan)};
    webkit_web_view_send_message_to_page(
        view, message, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<BatchInFlight> sent(static_cast<BatchInFlight*>(data));
            GError* failure = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(
                WEBKIT_WEB_VIEW(source), result, &failure);
            std::vector<std::uint64_t> held;
            if (reply) {
                // The reply lists the sequences the page still holds. A failed send leaves the
                // list empty.
                held = sequences_of(webkit_user_message_get_parameters(reply));
                g_object_unref(reply);
            } else {
                g_error_free(failure);
            }
            // Answered or failed, the page reads the segment no more.
            sent->loan = SegmentPool::Loan();
            auto host = sent->host.lock();
            if (!host)
                return;
            host->outbox(sent->webview_label)->received(sent->batch, held);
            // The reply may have freed room, so another pass sends whatever has become due.
            host->send_what_is_due(sent->webview_label);
        },
        in_flight);
}

} // namespace aerie::gtk
