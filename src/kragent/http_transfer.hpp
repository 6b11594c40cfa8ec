#pragma once

#include "kragent/http_client.hpp"

#include <curl/curl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::kragent {

struct HttpRequest {
    enum class Method { get, post };
    Method method = Method::get;
    std::string url;
    // Complete header lines ("Name: value") sent in this order.
    std::vector<std::string> header_lines;
    std::string body;
};

// Why a transfer ended without its whole answer.
struct TransferFailure {
    std::string cause;
    bool timed_out = false;
};

class HttpTransfer;

// Drives the transfers of one run on the calling thread. `wake` may be called from any thread
// and ends the current wait at once.
class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    bool valid() const { return multi_ != nullptr; }
    void wake();

    // Moves every transfer on, waiting for the network or a wake-up in between, until `done`
    // holds. `done` is checked before every wait.
    void run_until(const std::function<bool()>& done);

private:
    friend class HttpTransfer;
    CURLM* multi_;
};

// What a body sink did with the bytes it was given.
enum class Intake {
    taken,
    // None of them yet: the transfer pauses, reading nothing more, and after `resume` hands the
    // same bytes to the sink again.
    held_back,
    // None of them: the transfer ends as a failure.
    refused,
};

// One request on a loop. The answer's bytes go to the body sink as they arrive.
class HttpTransfer {
public:
    using BodySink = std::function<Intake(std::string_view)>;

    HttpTransfer(TransferLoop& loop, const HttpClient& client, HttpRequest request, BodySink sink);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Whether the final status line and headers have arrived.
    bool answered() const { return status_ != 0; }
    long status() const { return status_; }
    bool finished() const { return finished_; }
    // Set when the transfer finished without its whole answer.
    const std::optional<TransferFailure>& failure() const { return failure_; }
    // Whether the sink has held bytes back since the last `resume`.
    bool paused() const { return paused_; }
    // Goes on with a transfer the sink paused; the held bytes may reach the sink at once.
    void resume();

private:
    friend class TransferLoop;
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    void finish(CURLcode result);
    void fail(std::string cause);

    TransferLoop& loop_;
    HttpRequest request_;
    BodySink sink_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    char error_text_[256] = {};
    long status_ = 0;
    bool finished_ = false;
    bool paused_ = false;
    std::optional<TransferFailure> failure_;
};

} // namespace kestrune::kragent
