#pragma once

#include "framework/core/app_paths.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace aerie::plugins {

// Glob matching: "?" one character, "*" any run of characters, "**" any run including "/".
// With `literal_separator`, "*" and "?" never match "/".
bool glob_matches(std::string_view pattern, std::string_view text, bool literal_separator);

// The application's own folder that a page names "appConfig", "appData", "appLocalData",
// "appCache" or "appLog"; nothing for any other name.
std::optional<Result<std::filesystem::path>> app_folder(std::string_view name,
                                                        const AppPaths& paths);

// The path with a leading "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE" or "$APPLOG"
// replaced by that folder of the application.
Result<std::filesystem::path> resolve_path_variables(std::string_view path, const AppPaths& paths);

// The path the fs plugin is to open for `path`: absolute, with the links of its existing part
// resolved and "." and ".." removed, each ".." after the link before it, as the system walks a
// path. It must match an allowed entry of `scope` ({"allow": [{"path": ...}], "deny": [...]})
// and no denied one, and hold no NUL byte. Refused: "forbidden path: <path>". Open the answer
// with `open_without_links`, so that what is opened is what was checked.
Result<std::filesystem::path> resolve_in_fs_scope(const Json& scope, const AppPaths& paths,
                                                  const std::filesystem::path& path);

// Whether `url` matches an allowed entry ({"url": pattern}) of `scope` and no denied one.
bool url_in_scope(const Json& scope, std::string_view url);

} // namespace aerie::plugins
