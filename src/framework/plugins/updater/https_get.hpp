#pragma once

#include "framework/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace aerie::plugins {

struct HttpsGetOptions {
    // A file of trusted certificate authorities in place of the system's.
    std::string ca_file;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout{0};
    // Called once before the first chunk with the announced length, if any.
    std::function<void(std::optional<std::uint64_t>)> on_start;
    std::function<void(std::size_t)> on_chunk;
};

// Fetches `url` over HTTPS only (also on redirects), with the server's certificate and host
// name checked. A status of 400 or more is an error.
Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options);

} // namespace aerie::plugins
