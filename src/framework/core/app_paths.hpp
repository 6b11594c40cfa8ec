#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace aerie {

// The folder inside the local-data folder where the web view keeps its own storage.
inline constexpr std::string_view webview_data_folder = "webkit";

// The application's own folders, following the XDG base-directory rules, each joined with
// the application's identifier. Resolved from the environment at each call.
class AppPaths {
public:
    explicit AppPaths(std::string identifier) : identifier_(std::move(identifier)) {}

    const std::string& identifier() const { return identifier_; }

    Result<std::filesystem::path> data_dir() const;
    Result<std::filesystem::path> local_data_dir() const;
    Result<std::filesystem::path> config_dir() const;
    Result<std::filesystem::path> cache_dir() const;
    Result<std::filesystem::path> log_dir() const;
    // The web view's own storage: `webview_data_folder` in the local-data folder.
    Result<std::filesystem::path> webview_data_dir() const;

    static Result<std::filesystem::path> home_dir();

private:
    std::string identifier_;
};

} // namespace aerie
