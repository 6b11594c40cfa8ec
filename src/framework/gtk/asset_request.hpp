#pragma once

#include "framework/core/context.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace aerie::gtk {

// Answers a GET request of the application's origin from the page's files.
void answer_asset_request(WebKitURISchemeRequest* request, const AssetProvider& assets);

} // namespace aerie::gtk
