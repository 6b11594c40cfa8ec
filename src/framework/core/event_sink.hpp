#pragma once

#include "framework/core/json.hpp"

#include <string>

namespace aerie {

// Where the events that the native side emits go. Called from any thread. The payload keeps
// the member order its emitter gave it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(const std::string& event, const OrderedJson& payload) = 0;
};

// Event names are made of letters, digits and "-", "/", ":", "_", and are never empty.
bool is_valid_event_name(std::string_view name);

} // namespace aerie
