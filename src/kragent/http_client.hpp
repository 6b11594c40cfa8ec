#pragma once

#include "framework/core/result.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace kestrune::kragent {

// How every request of the agent runs is made. Requests send no User-Agent, and the HTTP
// library's own `Accept: */*` unless a request names its own.
struct HttpClientSettings {
    // The limit on one request together with the reading of its whole answer; none when unset.
    std::optional<std::chrono::seconds> total_limit;
};

// The HTTP client of the agent runs: cheap copies share one configuration and keep the HTTP
// library initialised while any of them lives.
class HttpClient {
public:
    static aerie::Result<HttpClient> build(HttpClientSettings settings);

    const HttpClientSettings& settings() const;

private:
    struct Shared;
    explicit HttpClient(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<const Shared> shared_;
};

// The agent runs' configuration: 30 minutes per request and its whole answer.
HttpClientSettings agent_client_settings();

} // namespace kestrune::kragent
