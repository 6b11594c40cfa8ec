#include "framework/core/event_bus.hpp"

#include <algorithm>

namespace aerie {

void EventBus::attach(std::shared_ptr<PageHost> host) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
}

std::uint64_t EventBus::listen(std::string event, std::string webview_label,
                               std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_id_++;
    listeners_.push_back({id, std::move(event), std::move(webview_label), handler});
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
    for (const auto& l : listeners_) {
        if (l.event != event || (webview_label && l.webview_label != *webview_label))
            continue;
        OrderedJson envelope{{"event", event}, {"id", l.id}, {"payload", payload}};
        host_->run_callback(l.webview_label, l.handler,
                            envelope.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    }
}

} // namespace aerie
