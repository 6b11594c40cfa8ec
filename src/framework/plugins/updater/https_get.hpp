#pragma once

#include "framework/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    // The most bytes the body may hold: a longer announced length ends the transfer before its
    // body is read, and so does a body that grows past it (or past the announced length).
    std::uint64_t limit = 0;
};

// Fetches `url` over HTTPS only (also on redirects), with the server's certificate and host
// name checked, handing the body to `take` piece by piece as it arrives; an error of `take`
// ends the transfer with that error. A status of 400 or more is an error.
Status https_fetch(const std::string& url, const HttpsGetOptions& options,
                   const std::function<Status(std::string_view)>& take);

// The whole body, fetched as `https_fetch` does.
Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options);

} // namespace aerie::plugins
