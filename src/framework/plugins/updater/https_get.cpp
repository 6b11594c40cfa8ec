/*
 * Fetches an HTTPS address with libcurl and streams the body through a Transfer, which curl drives
 * through the on_data write callback. Transfer::start reads the status and the announced length
 * once, and after that take_piece applies the limits, passes pieces to `take` and reports
 * progress. A refused piece makes on_data return 0, which aborts curl_easy_perform. https_fetch
 * then reports the Transfer's stored reason ahead of curl's code and checks the status. https_get
 * is https_fetch with a `take` that appends to a string.
 */
#include "framework/plugins/updater/https_get.hpp"

#include <curl/curl.h>
#include <memory>

namespace aerie::plugins {
namespace {

// "<n> bytes" for a figure in an error text, in MiB where it is one.
std::string bytes_text(std::uint64_t bytes) {
    // Example: 3145728 gives "3 MiB", while 1572864 (1.5 MiB) is not a whole number of MiB and
    // gives "1572864 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Holds one fetch's state, shared by on_data during curl_easy_perform and by https_fetch
// afterwards; it keeps references to the options and `take`, so it lives only within https_fetch.
struct Transfer {
    CURL* curl;
    const HttpsGetOptions& options;
    const std::function<Status(std::string_view)>& take;
    bool started = false;
    bool refused = false;
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    // Why the transfer was ended here, when it was.
    std::optional<std::string> failure;

    // Progress is reported only for a body the server sends as its answer, not for an error
    // page.
    void start() {
        if (started)
            return;
        started = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // For a status of 400 or more, pieces are swallowed without counting, limits or `take`, so
        // the transfer completes and https_fetch reports the status.
        refused = status >= 400;
        if (refused)
            return;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0)
            announced = static_cast<std::uint64_t>(length);
        // A limit of 0 means none. Example: with a limit of 10 MiB and 12 MiB announced, the first
        // piece is refused, so `take` never sees the body and on_start is not called.
        if (options.limit && announced && *announced > options.limit)
            failure = "the answer announces " + bytes_text(*announced) +
                      ", more than the limit of " + bytes_text(options.limit);
        else if (options.on_start)
            options.on_start(announced);
    }

    // Whether the piece is taken; the transfer ends when it is not.
    bool take_piece(std::string_view piece) {
        start();
        if (failure)
            return false;
        if (refused)
            return true;
        received += piece.size();
        // The limit is checked before the announced length, and both before `take`, so an overlong
        // piece never reaches the caller; e.g. with 100 announced and pieces of 60 and 50, the
        // total of 110 > 100 refuses the second.
        if (options.limit && received > options.limit)
            failure = "the answer holds more than the limit of " + bytes_text(options.limit);
        else if (announced && received > *announced)
            failure = "the answer holds more than the " + bytes_text(*announced) + " it announced";
        else if (auto taken = take(piece); !taken)
            failure = taken.error();
        if (failure)
            return false;
        if (options.on_chunk)
            options.on_chunk(piece.size());
        return true;
    }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    return transfer->take_piece({data, size * count}) ? size * count : 0;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

Status https_fetch(const std::string& url, const HttpsGetOptions& options,
                   const std::function<Status(std::string_view)>& take) {
    if (!url.starts_with("https://"))
        return error("the update address must use HTTPS: " + url);
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return error("the HTTP client cannot start");
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : options.headers)
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));

    Transfer transfer{curl.get(), options, take, false, false, std::nullopt, 0, std::nullopt};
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
    // Checked before curl's code, because an aborted write only shows up there as a generic write
    // error.
    if (transfer.failure)
        return error("the answer of " + url + " is refused: " + *transfer.failure);
    if (code != CURLE_OK)
        return error(std::string("the request to ") + url + " failed: " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return error(url + " answered with status " + std::to_string(status));
    // An empty body never calls on_data, so start runs here to call on_start once and still refuse
    // an announced length over the limit.
    transfer.start();
    if (transfer.failure)
        return error("the answer of " + url + " is refused: " + *transfer.failure);
    return success();
}

Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    std::string body;
    auto fetched = https_fetch(url, options, [&](std::string_view piece) -> Status {
        body.append(piece);
        return success();
    });
    if (!fetched)
        return std::move(fetched).take_error();
    return body;
}

} // namespace aerie::plugins
