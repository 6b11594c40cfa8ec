#pragma once

#include "framework/core/asset_serving.hpp"

#include <string>
#include <string_view>

namespace aerie::gtk {

// The scheme that the application's own pages are served on.
inline constexpr std::string_view app_scheme = "aerie";

// Whether `uri` is a page of the application's own origin ("aerie://localhost" with any path).
// Anything else, including other ports, user parts or hosts that merely begin with
// "localhost", is a foreign page.
bool is_app_origin(std::string_view uri);

// The address of a configured page ("index.html") on the application's origin.
std::string app_page_url(std::string_view page);

} // namespace aerie::gtk
