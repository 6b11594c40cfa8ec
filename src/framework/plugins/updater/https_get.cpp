#include "framework/plugins/updater/https_get.hpp"

#include <curl/curl.h>
#include <memory>

namespace aerie::plugins {
namespace {

struct Transfer {
    CURL* curl;
    const HttpsGetOptions& options;
    std::string body;
    bool started = false;
    bool refused = false;

    // Progress is reported only for a body the server sends as its answer, not for an error
    // page.
    void start() {
        if (started)
            return;
        started = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        refused = status >= 400;
        if (refused || !options.on_start)
            return;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        options.on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->start();
    transfer->body.append(data, size * count);
    if (transfer->options.on_chunk && !transfer->refused)
        transfer->options.on_chunk(size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    if (!url.starts_with("https://"))
        return error("the update address must use HTTPS: " + url);
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return error("the HTTP client cannot start");
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : options.headers)
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));

    Transfer transfer{curl.get(), options, {}, false};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "aerie-updater");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled server ends the transfer instead of holding it open.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (options.timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    if (!options.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        return error(std::string("the request to ") + url + " failed: " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return error(url + " answered with status " + std::to_string(status));
    transfer.start();
    return std::move(transfer.body);
}

} // namespace aerie::plugins
