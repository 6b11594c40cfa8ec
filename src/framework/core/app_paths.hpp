#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <string>

namespace aerie {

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

    static Result<std::filesystem::path> home_dir();

private:
    std::string identifier_;
};

} // namespace aerie
