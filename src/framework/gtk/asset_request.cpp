#include "framework/gtk/asset_request.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/scheme_response.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

struct ServedAsset {
    int status = 200;
    std::string mime;
    std::vector<std::uint8_t> body;
};

std::string type_from_extension(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "js" || ext == "mjs")
        return "text/javascript";
    if (ext == "css")
        return "text/css";
    if (ext == "json")
        return "application/json";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "png")
        return "image/png";
    return "text/html";
}

ServedAsset serve(const AssetProvider& assets, std::string_view path) {
    std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
    if (auto bytes = assets.lookup(key))
        return {200, type_from_extension(key), std::move(*bytes)};
    if (auto bytes = assets.lookup("/index.html"))
        return {200, "text/html", std::move(*bytes)};
    std::string text = "asset not found: " + key;
    return {500, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end())};
}

} // namespace

void answer_asset_request(WebKitURISchemeRequest* request, const AssetProvider& assets) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset asset = serve(assets, path ? path : "");
    finish_request(request, asset.status, asset.mime,
                   {{"Access-Control-Allow-Origin", std::string(app_origin_text)}},
                   bytes_taking(std::move(asset.body)));
}

} // namespace aerie::gtk
