/*
 * Keeps the page's event listeners and sends each emitted event to the matching ones through the
 * attached PageHost. Every member takes one mutex, so registering, removing and delivering may
 * come from any thread, and delivery builds each listener's envelope and calls the host while that
 * lock is held. Listener ids come from a counter that starts at 1.
 */
#include "framework/core/event_bus.hpp"

#include "framework/core/invocation.hpp"

#include <algorithm>

namespace aerie {

void EventBus::attach(std::shared_ptr<PageHost> host) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
}

std::uint64_t EventBus::listen(std::string event, std::string webview_label, std::uint64_t handler,
                               std::uint64_t document) {
    std::lock_guard lock(mutex_);
    // Ids count up from 1, so no listener gets id 0.
    std::uint64_t id = next_id_++;
    listeners_.push_back({id, std::move(event), std::move(webview_label), handler, document});
    return id;
}

void EventBus::unlisten(std::string_view event, std::uint64_t listener_id) {
    std::lock_guard lock(mutex_);
    // Both the id and the event name must match; a pair that matches nothing removes nothing.
    std::erase_if(listeners_,
                  [&](const Listener& l) { return l.id == listener_id && l.event == event; });
}

void EventBus::forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::size_t EventBus::listener_count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return std::count_if(listeners_.begin(), listeners_.end(),
                         [&](const Listener& l) { return l.event == event; });
}

void EventBus::deliver(const std::string& event, const OrderedJson& payload) {
    deliver_matching(event, payload, nullptr, nullptr);
}

void EventBus::deliver_in_flow(const std::string& event, const OrderedJson& payload,
                               const std::shared_ptr<FlowAccount>& flow) {
    deliver_matching(event, payload, nullptr, flow);
}

void EventBus::deliver_to(std::string_view webview_label, const std::string& event,
                          const OrderedJson& payload) {
    deliver_matching(event, payload, &webview_label, nullptr);
}

void EventBus::deliver_matching(const std::string& event, const OrderedJson& payload,
                                const std::string_view* webview_label,
                                const std::shared_ptr<FlowAccount>& flow) {
    std::lock_guard lock(mutex_);
    // With no host attached, an event is dropped, not queued.
    if (!host_)
        return;
    // The payload is made ready once for every listener; a string payload goes as it is,
    // without being written as JSON.
    std::string head_start;
    std::shared_ptr<const std::string> payload_text;
    for (const auto& l : listeners_) {
        // A null label pointer means listeners of every webview.
        if (l.event != event || (webview_label && l.webview_label != *webview_label))
            continue;
        // The event name and payload are written only when a first listener matches, so an event
        // without listeners costs no serialization. For event "ready" and listener 7 the head
        // becomes {"event":"ready","id":7}.
        if (!payload_text) {
            head_start = "{\"event\":" + InvokeAnswer::to_text(OrderedJson(event)) + ",\"id\":";
            payload_text = std::make_shared<const std::string>(
                payload.is_string() ? payload.get_ref<const std::string&>()
                                    : InvokeAnswer::to_text(payload));
        }
        EventEnvelope envelope;
        envelope.head = head_start + std::to_string(l.id) + "}";
        envelope.payload = payload_text;
        envelope.payload_is_text = payload.is_string();
        // Each listener's envelope holds its own share of head plus payload size, so an event sent
        // to three listeners counts three times against the flow.
        if (flow)
            envelope.share = flow->share(envelope.head.size() + payload_text->size());
        // The host is called while the bus mutex is still held.
        host_->run_callback(l.webview_label, l.document, l.handler, std::move(envelope));
    }
}

} // namespace aerie
