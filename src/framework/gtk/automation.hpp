#pragma once

#include "framework/gtk/window_registry.hpp"

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// The argument with which WebKitWebDriver starts the program.
inline constexpr std::string_view automation_argument = "--automation";

// Lets WebKitWebDriver drive the program's own window: allows automation on `web_context` and
// hands every automation session the first window's web view.
void allow_automation(WebKitWebContext* web_context, const WindowRegistry& windows);

} // namespace aerie::gtk
