/*
 * Answers a scheme request with the asset served at its path, passing on the asset's status, type,
 * headers and body.
 */
#include "framework/gtk/asset_request.hpp"

#include "framework/core/asset_serving.hpp"
#include "framework/gtk/scheme_response.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {

void answer_asset_request(WebKitURISchemeRequest* request, const AssetProvider& assets) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as the empty path.
    AssetResponse asset = serve_asset(assets, path ? path : "");
    finish_request(request, asset.status, asset.mime, asset.headers,
                   bytes_taking(std::move(asset.body)));
}

} // namespace aerie::gtk
