#pragma once

#include "framework/core/context.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aerie {

// The application's own origin, which every served response names as its allowed origin.
inline constexpr std::string_view app_origin = "aerie://localhost";

struct AssetResponse {
    int status = 200;
    std::string mime;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers one request of the application's origin from `assets`. `uri_path` is the path part
// of the request's URL, still percent-encoded. A path that names no asset is answered with the
// entry page; when even that is missing the answer is status 500 "asset not found: <path>".
AssetResponse serve_asset(const AssetProvider& assets, std::string_view uri_path);

// The table key for a request path: rooted, empty segments dropped, "." and ".." kept as they
// are, and no trailing "/" (except for "/" itself).
std::string asset_key(std::string_view path);

// The media type of `body` served for `requested_path`: by the body's signature first, then by
// the path's extension.
std::string asset_media_type(std::string_view requested_path,
                             const std::vector<std::uint8_t>& body);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

} // namespace aerie
