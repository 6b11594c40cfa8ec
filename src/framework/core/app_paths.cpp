/*
 * Resolves the application's data, config, cache, log and web-view folders by reading the XDG
 * variables and HOME from the environment at each call, then appending the identifier. A failure
 * to find HOME is the only error, and it passes up unchanged.
 */
#include "framework/core/app_paths.hpp"

#include <cstdlib>

namespace aerie {
namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the default below
// the home folder applies.
Result<std::filesystem::path> xdg_base(const char* variable, const char* below_home) {
    // A relative value such as "data" is ignored, and the default below HOME is used instead.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    auto home = AppPaths::home_dir();
    if (!home)
        return std::move(home).take_error();
    return *home / below_home;
}

Result<std::filesystem::path> joined(Result<std::filesystem::path> base, const std::string& id) {
    if (!base)
        return base;
    return *base / id;
}

} // namespace

Result<std::filesystem::path> AppPaths::home_dir() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME is an error, not the current folder.
    if (!home || home[0] == '\0')
        return error("unknown path");
    return std::filesystem::path(home);
}

Result<std::filesystem::path> AppPaths::data_dir() const {
    return joined(xdg_base("XDG_DATA_HOME", ".local/share"), identifier_);
}

Result<std::filesystem::path> AppPaths::local_data_dir() const {
    return data_dir();
}

Result<std::filesystem::path> AppPaths::config_dir() const {
    return joined(xdg_base("XDG_CONFIG_HOME", ".config"), identifier_);
}

Result<std::filesystem::path> AppPaths::cache_dir() const {
    return joined(xdg_base("XDG_CACHE_HOME", ".cache"), identifier_);
}

Result<std::filesystem::path> AppPaths::log_dir() const {
    auto data = data_dir();
    if (!data)
        return data;
    return *data / "logs";
}

Result<std::filesystem::path> AppPaths::webview_data_dir() const {
    auto local = local_data_dir();
    if (!local)
        return local;
    // With XDG_DATA_HOME unset, HOME "/home/u" and identifier "app.id", this gives
    // "/home/u/.local/share/app.id/webkit".
    return *local / webview_data_folder;
}

} // namespace aerie
