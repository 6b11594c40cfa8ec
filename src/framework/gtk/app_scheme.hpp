#pragma once

#include "framework/core/context.hpp"
#include "framework/gtk/invoke_channel.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace aerie::gtk {

// The application's own URI scheme: GET requests are answered from the page's files, posts
// on the invoke path go to the invoke channel. `assets` and `channel` outlive the context.
void register_app_scheme(WebKitWebContext* web_context, const AssetProvider& assets,
                         InvokeChannel& channel);

} // namespace aerie::gtk
