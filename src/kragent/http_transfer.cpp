/*
 * Runs HTTP requests on the curl multi interface. An HttpTransfer configures one easy handle and
 * adds it to a TransferLoop, whose run_until drives all handles and routes each completion message
 * to its transfer through the handle's private pointer. Headers set the final status, and body
 * bytes go to the transfer's sink, which may take, pause or refuse them; a paused transfer goes on
 * only when resume is called. Curl holds pointers to the transfer and its members, which is why it
 * can be neither copied nor moved.
 */
#include "kragent/http_transfer.hpp"

#include <chrono>

namespace kestrune::kragent {
namespace {

// Waits are woken by the network, curl's own timers or `wake`; this only bounds one wait.
constexpr int longest_wait_ms = 60'000;

} // namespace

TransferLoop::TransferLoop() : multi_(curl_multi_init()) {}

TransferLoop::~TransferLoop() {
    if (multi_)
        curl_multi_cleanup(multi_);
}

void TransferLoop::wake() {
    curl_multi_wakeup(multi_);
}

void TransferLoop::run_until(const std::function<bool()>& done) {
    for (;;) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            HttpTransfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            // A handle without a transfer pointer is skipped; a finished transfer stays on the
            // multi handle until its destructor removes it.
            if (transfer)
                transfer->finish(message->data.result);
        }
        // done is checked after completions are delivered and before waiting, so a condition
        // already met never costs a wait.
        if (done())
            return;
        curl_multi_poll(multi_, nullptr, 0, longest_wait_ms, nullptr);
    }
}

HttpTransfer::HttpTransfer(TransferLoop& loop, const HttpClient& client, HttpRequest request,
                           BodySink sink)
    : loop_(loop), request_(std::move(request)), sink_(std::move(sink)) {
    if (!loop_.valid()) {
        fail("the HTTP library cannot start a transfer");
        return;
    }
    easy_ = curl_easy_init();
    if (!easy_) {
        fail("the HTTP library cannot create a transfer");
        return;
    }
    for (const auto& line : request_.header_lines) {
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        if (!grown) {
            fail("out of memory for the request headers");
            return;
        }
        headers_ = grown;
    }
    // CURLOPT_PRIVATE lets run_until find this transfer from a completed handle; NOSIGNAL keeps
    // curl's timeouts from using signals, as use outside the main thread requires.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (const auto& limit = client.settings().total_limit)
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::chrono::milliseconds(*limit).count()));
    if (request_.method == HttpRequest::Method::post) {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy the body; it points into request_, which lives as long as the
        // transfer.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_.body.size()));
    }
    CURLMcode added = curl_multi_add_handle(loop_.multi_, easy_);
    if (added != CURLM_OK)
        fail(curl_multi_strerror(added));
}

HttpTransfer::~HttpTransfer() {
    if (easy_) {
        // The handle leaves the multi before it is cleaned up, and the header list is freed only
        // afterwards, since the handle refers to it.
        curl_multi_remove_handle(loop_.multi_, easy_);
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headers_);
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    std::string_view line(data, size * count);
    // The blank line ends a header block; interim (1xx) answers are followed by the real one.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->easy_, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers are skipped: after "100 Continue" the status stays 0, and it becomes 200
        // only at the end of the final block.
        if (status >= 200)
            transfer->status_ = status;
    }
    return size * count;
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    std::size_t length = size * count;
    if (length == 0)
        return 0;
    switch (transfer->sink_(std::string_view(data, length))) {
    case Intake::taken:
        return length;
    case Intake::held_back:
        transfer->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    case Intake::refused:
        break;
    }
    // Returning fewer bytes than were given makes curl end the transfer with a write error, which
    // run_until then reports through finish.
    return 0;
}

void HttpTransfer::resume() {
    if (!paused_ || !easy_)
        return;
    paused_ = false;
    // The held bytes may reach the sink here, and a sink that refuses them ends the transfer
    // here too, not through the loop.
    CURLcode resumed = curl_easy_pause(easy_, CURLPAUSE_CONT);
    if (resumed != CURLE_OK) {
        curl_multi_remove_handle(loop_.multi_, easy_);
        // The handle is off the multi, so the loop will deliver no completion for it; the transfer
        // is finished here instead.
        finish(resumed);
    }
}

void HttpTransfer::finish(CURLcode result) {
    finished_ = true;
    if (result == CURLE_OK)
        return;
    // Curl's error buffer holds the more detailed text when it was filled; otherwise the generic
    // text for the code is used.
    std::string cause = error_text_[0] ? error_text_ : curl_easy_strerror(result);
    failure_ = TransferFailure{std::move(cause), result == CURLE_OPERATION_TIMEDOUT};
}

void HttpTransfer::fail(std::string cause) {
    finished_ = true;
    failure_ = TransferFailure{std::move(cause), false};
}

} // namespace kestrune::kragent
