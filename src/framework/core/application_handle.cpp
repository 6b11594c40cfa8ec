/*
 * Validates event names and passes emitted events to the runtime's sink, either plainly or as part
 * of a flow.
 */
#include "framework/core/application_handle.hpp"

namespace aerie {

bool is_valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        // Only ASCII letters, digits and "-", "/", ":", "_" pass; every byte of a multi-byte UTF-8
        // character fails, so "é" is refused.
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '/' || c == ':' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

namespace {

Status refused_event_name() {
    return error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

} // namespace

Status ApplicationHandle::emit(std::string_view event, const OrderedJson& payload) const {
    if (!is_valid_event_name(event))
        return refused_event_name();
    // A default handle without a runtime, or a runtime without a sink, still reports success after
    // the name check; the event then goes nowhere.
    if (runtime_ && runtime_->events)
        runtime_->events->deliver(std::string(event), payload);
    return success();
}

Status ApplicationHandle::emit_in_flow(std::string_view event, const OrderedJson& payload,
                                       const std::shared_ptr<FlowAccount>& flow) const {
    if (!is_valid_event_name(event))
        return refused_event_name();
    if (runtime_ && runtime_->events)
        runtime_->events->deliver_in_flow(std::string(event), payload, flow);
    return success();
}

} // namespace aerie
