#pragma once

#include "framework/core/json.hpp"

#include <memory>
#include <string>

namespace aerie {

class FlowAccount;

// Where the events that the native side emits go. Called from any thread. The payload keeps
// the member order its emitter gave it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(const std::string& event, const OrderedJson& payload) = 0;
    // An event of `flow`, whose deliveries each hold a share of the flow's bytes until their
    // page has taken them. A sink that does not pace its flows takes every event at once.
    virtual void deliver_in_flow(const std::string& event, const OrderedJson& payload,
                                 const std::shared_ptr<FlowAccount>& flow) {
        (void)flow;
        deliver(event, payload);
    }
};

// Event names are made of letters, digits and "-", "/", ":", "_", and are never empty.
bool is_valid_event_name(std::string_view name);

} // namespace aerie
