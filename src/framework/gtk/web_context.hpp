#pragma once

#include "framework/core/app_paths.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// The web context of the application's windows; the web view keeps all of its folders in its
// own data folder inside the application's local-data folder (`AppPaths::webview_data_dir`).
WebKitWebContext* make_web_context(const AppPaths& paths);

} // namespace aerie::gtk
