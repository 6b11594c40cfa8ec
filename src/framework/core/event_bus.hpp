#pragma once

#include "framework/core/event_sink.hpp"
#include "framework/core/flow_account.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace aerie {

// The envelope {"event", "id", "payload"} of one event for one listener, in two parts: `head`,
// the JSON of the envelope without its payload, and the payload, shared by every listener of
// the event. The payload is JSON text, or, when `payload_is_text`, the bytes of a string
// payload themselves (UTF-8 unless the string was not). An event of a flow carries its share of
// the flow's bytes, released once the page has taken the event or the event is dropped.
struct EventEnvelope {
    std::string head;
    std::shared_ptr<const std::string> payload;
    bool payload_is_text = false;
    FlowShare share;
};

// The page side of event delivery: runs a registered page callback of one document of a
// webview with an event envelope. Called from any thread; the host runs the callbacks on the
// main thread, those of one flow (and those of no flow) in call order, and only while that
// document shows.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void run_callback(const std::string& webview_label, std::uint64_t document,
                              std::uint64_t handler, EventEnvelope envelope) = 0;
};

// The page's event listeners, registered through the event plugin, and the delivery of every
// emitted event to the listeners of its name.
class EventBus : public EventSink {
public:
    void attach(std::shared_ptr<PageHost> host);

    // Registers the page callback `handler` of `webview_label`'s `document` for `event`;
    // gives its id.
    std::uint64_t listen(std::string event, std::string webview_label, std::uint64_t handler,
                         std::uint64_t document = 0);
    void unlisten(std::string_view event, std::uint64_t listener_id);

    // Delivers to every listener of `event`, or only to those of `webview_label`.
    void deliver(const std::string& event, const OrderedJson& payload) override;
    // Each listener's delivery holds a share of `flow` as large as the event.
    void deliver_in_flow(const std::string& event, const OrderedJson& payload,
                         const std::shared_ptr<FlowAccount>& flow) override;
    void deliver_to(std::string_view webview_label, const std::string& event,
                    const OrderedJson& payload);

    // Drops every listener of a webview, as when its page is replaced.
    void forget_webview(std::string_view webview_label);

    std::size_t listener_count(std::string_view event) const;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::string webview_label;
        std::uint64_t handler;
        std::uint64_t document;
    };

    void deliver_matching(const std::string& event, const OrderedJson& payload,
                          const std::string_view* webview_label,
                          const std::shared_ptr<FlowAccount>& flow);

    mutable std::mutex mutex_;
    std::shared_ptr<PageHost> host_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

} // namespace aerie
