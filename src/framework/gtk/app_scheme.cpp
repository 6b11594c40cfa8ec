/*
 * Registers the application's scheme on a web context and answers its requests: GET, HEAD and
 * requests with no method go to the asset server, and any other request gets a 405 plain-text
 * answer that names its method.
 */
#include "framework/gtk/app_scheme.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/asset_request.hpp"
#include "framework/gtk/scheme_response.hpp"

#include <cstring>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetProvider*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0)
        return answer_asset_request(request, *assets);
    std::string text = std::string("method ") + method + " is not served here";
    finish_request(request, 405, "text/plain", {}, bytes_taking(std::move(text)));
}

} // namespace

void register_app_scheme(WebKitWebContext* web_context, const AssetProvider& assets) {
    const std::string scheme(app_scheme);
    // The assets are passed as unowned user data with no destroy function, so they must outlive
    // the context.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                           const_cast<AssetProvider*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // The scheme is registered as secure and CORS-enabled, so WebKit treats its pages as a secure
    // origin and allows cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace aerie::gtk
