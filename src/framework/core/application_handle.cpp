#include "framework/core/application_handle.hpp"

namespace aerie {

bool is_valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '/' || c == ':' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

Status ApplicationHandle::emit(std::string_view event, const OrderedJson& payload) const {
    if (!is_valid_event_name(event))
        return error("Event name must include only alphanumeric characters, `-`, `/`, `:` and "
                     "`_`.");
    if (runtime_ && runtime_->events)
        runtime_->events->deliver(std::string(event), payload);
    return success();
}

} // namespace aerie
