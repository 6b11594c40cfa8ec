#pragma once

#include "framework/core/event_bus.hpp"
#include "framework/core/plugin.hpp"

#include <memory>

namespace aerie {

// The core "event" plugin: the page's listen, unlisten, emit and emit_to.
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus);

} // namespace aerie
