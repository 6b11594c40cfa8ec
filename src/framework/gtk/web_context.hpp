#pragma once

#include "framework/core/app_paths.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// The web context of the application's windows; the web view keeps its storage in WebKit's
// folders inside the application's local-data and cache folders.
WebKitWebContext* make_web_context(const AppPaths& paths);

} // namespace aerie::gtk
