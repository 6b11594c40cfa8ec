#pragma once

#include "framework/core/app_paths.hpp"
#include "framework/core/result.hpp"

#include <filesystem>
#include <string_view>

namespace aerie::gtk {

// The web-process extension built into the program.
std::string_view embedded_web_extension();

// Writes `image` as the one extension of a folder that only this user can reach, and gives
// that folder for WebKit to load it from. The folder lies in the user's runtime folder (else
// the application's cache folder) under the application's identifier, and is named after the
// image's contents, so programs of different builds never share one. An existing folder is
// used only when it is a real folder owned by the user and closed to everyone else, and an
// existing file only when its contents are the image's; anything else is refused.
Result<std::filesystem::path> provide_web_extension(const AppPaths& paths, std::string_view image);

} // namespace aerie::gtk
