/*
 * Serves custom-scheme requests as application calls. `handle` reads the method, path, headers,
 * body and calling page's URI, then checks the caller against the key and parses the call. It then
 * names the calling window from the registry and passes the call on with a resolver. Refused
 * requests are finished at once with a JSON error, and accepted ones are finished by the resolver.
 */
#include "framework/gtk/invoke_channel.hpp"

#include "framework/gtk/invoke_request.hpp"
#include "framework/gtk/scheme_response.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

Headers request_headers(WebKitURISchemeRequest* request) {
    Headers headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    // A request with no header table gives an empty list.
    if (!soup_headers)
        return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        headers.emplace_back(name, value);
    return headers;
}

std::string request_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return body;
    // The body grows by one 64 KiB chunk before each read and is trimmed to what arrived. A read
    // that returns 0 (end) or an error stops the loop and keeps what was read so far.
    constexpr std::size_t chunk = 64 * 1024;
    for (;;) {
        const std::size_t used = body.size();
        body.resize(used + chunk);
        gssize got = g_input_stream_read(stream, body.data() + used, chunk, nullptr, nullptr);
        body.resize(used + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got <= 0)
            break;
    }
    g_object_unref(stream);
    return body;
}

InvokeRequest read_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* caller = view ? webkit_web_view_get_uri(view) : nullptr;
    // A missing method is read as GET and a missing path as empty.
    return {method ? method : "GET", path ? path : "", request_headers(request),
            request_body(request), caller ? caller : ""};
}

void finish_with_answer(WebKitURISchemeRequest* request, InvokeAnswer answer) {
    // A failed call answers 400. A raw answer is sent as bytes and any other answer as JSON.
    const char* type = answer.raw ? "application/octet-stream" : "application/json";
    finish_request(request, answer.ok ? 200 : 400, type, {}, bytes_taking(std::move(answer.body)));
}

void finish_with_refusal(WebKitURISchemeRequest* request, int status, const std::string& text) {
    finish_request(request, status, "application/json", {},
                   bytes_taking(InvokeAnswer::failure(text).body));
}

} // namespace

void InvokeChannel::handle(WebKitURISchemeRequest* request) {
    InvokeRequest raw = read_request(request);
    // The caller is checked before anything is parsed: a wrong caller gets 403, and a call that
    // does not parse gets 400.
    if (auto allowed = check_caller(raw, key_); !allowed)
        return finish_with_refusal(request, 403, allowed.error());
    auto parsed = parse_invoke_request(std::move(raw));
    if (!parsed)
        return finish_with_refusal(request, 400, parsed.error());

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // A view that is not in the registry gives an empty label.
    std::string label = windows_.label_of(view).value_or("");
    InvokingWebview caller{label, label, true, app_.handle()};

    // This reference keeps the request alive until the resolver finishes it and drops the
    // reference.
    g_object_ref(request);
    MainThreadQueue* main_thread = &main_thread_;
    Resolver resolver([main_thread, request](InvokeAnswer answer) {
        // Finishing goes through the main-thread queue, so the request is finished on the main
        // thread whichever thread resolves the call.
        main_thread->run_or_post([request, answer = std::move(answer)]() mutable {
            finish_with_answer(request, std::move(answer));
            g_object_unref(request);
        });
    });
    app_.invoke(CommandInvocation{
        InvokeMessage{std::move(caller), std::move(parsed->headers), std::move(parsed->command),
                      std::move(parsed->payload), std::move(parsed->payload_text)},
        std::move(resolver)});
}

} // namespace aerie::gtk
