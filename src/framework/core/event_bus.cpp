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
    std::uint64_t id = next_id_++;
    listeners_.push_back({id, std::move(event), std::move(webview_label), handler, document});
    return id;
}

void EventBus::unlisten(std::string_view event, std::uint64_t listener_id) {
    std::lock_guard lock(mutex_);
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
    deliver_matching(event, payload, nullptr);
}

void EventBus::deliver_to(std::string_view webview_label, const std::string& event,
                          const OrderedJson& payload) {
    deliver_matching(event, payload, &webview_label);
}

void EventBus::deliver_matching(const std::string& event, const OrderedJson& payload,
                                const std::string_view* webview_label) {
    std::lock_guard lock(mutex_);
    if (!host_)
        return;
    // The envelope {"event", "id", "payload"} of each listener, written in one piece around one
    // text of the payload; a string payload that needs no escape is written straight from the
    // value, with no text of its own made first.
    std::string head;
    std::string payload_text;
    const std::string* plain_payload = nullptr;
    for (const auto& l : listeners_) {
        if (l.event != event || (webview_label && l.webview_label != *webview_label))
            continue;
        if (head.empty()) {
            head = "{\"event\":" + InvokeAnswer::to_text(OrderedJson(event)) + ",\"id\":";
            if (payload.is_string() &&
                InvokeAnswer::is_plain_string(payload.get_ref<const std::string&>()))
                plain_payload = &payload.get_ref<const std::string&>();
            else
                payload_text = InvokeAnswer::to_text(payload);
        }
        constexpr std::string_view payload_key = ",\"payload\":";
        const std::string id = std::to_string(l.id);
        const std::size_t payload_size =
            plain_payload ? plain_payload->size() + 2 : payload_text.size();
        std::string envelope;
        envelope.reserve(head.size() + id.size() + payload_key.size() + payload_size + 1);
        envelope.append(head).append(id).append(payload_key);
        if (plain_payload)
            envelope.append(1, '"').append(*plain_payload).append(1, '"');
        else
            envelope.append(payload_text);
        envelope.push_back('}');
        host_->run_callback(l.webview_label, l.document, l.handler, std::move(envelope));
    }
}

} // namespace aerie
