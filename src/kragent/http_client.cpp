/*
 * Builds the shared HTTP client. build initialises the HTTP library and checks with a throwaway
 * handle that the configured time limit can be applied. Only then does it hand out a client whose
 * copies all point at one immutable Shared. The library is cleaned up when the last copy goes.
 */
#include "kragent/http_client.hpp"

#include <curl/curl.h>

namespace kestrune::kragent {

struct HttpClient::Shared {
    explicit Shared(HttpClientSettings s) : settings(std::move(s)) {}
    ~Shared() { curl_global_cleanup(); }
    HttpClientSettings settings;
};

aerie::Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
    CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        return aerie::error(std::string("the HTTP library cannot start: ") +
                            curl_easy_strerror(init));
    // Creating Shared right after a successful init means every later failure return still pairs
    // the init with a cleanup through Shared's destructor.
    auto shared = std::make_shared<const Shared>(std::move(settings));

    // A trial handle shows that transfers can be made with these settings.
    CURL* trial = curl_easy_init();
    if (!trial)
        return aerie::error("the HTTP library cannot create a transfer");
    CURLcode applied = CURLE_OK;
    if (shared->settings.total_limit)
        applied = curl_easy_setopt(
            trial, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::chrono::milliseconds(*shared->settings.total_limit).count()));
    curl_easy_cleanup(trial);
    if (applied != CURLE_OK)
        return aerie::error(std::string("the HTTP client settings do not apply: ") +
                            curl_easy_strerror(applied));
    return HttpClient(std::move(shared));
}

const HttpClientSettings& HttpClient::settings() const {
    return shared_->settings;
}

HttpClientSettings agent_client_settings() {
    return HttpClientSettings{std::chrono::seconds(1800)};
}

} // namespace kestrune::kragent
