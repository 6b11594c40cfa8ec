#pragma once

#include "framework/core/context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// The application's own URI scheme, which serves the page's files: GET and HEAD requests are
// answered from `assets` (which outlives the context); any other request is refused without
// its body being read.
void register_app_scheme(WebKitWebContext* web_context, const AssetProvider& assets);

} // namespace aerie::gtk
