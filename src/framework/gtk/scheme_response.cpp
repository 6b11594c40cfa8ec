/*
 * Turns bodies and status into finished custom-scheme responses for the web view. bytes_taking
 * moves a body into a GBytes, and finish_request streams those bytes with a status, media type and
 * headers.
 */
#include "framework/gtk/scheme_response.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// The buffer moves to the heap and the GBytes points at that object's data, so the bytes stay put
// until the free function deletes the buffer with the last reference.
template <class Buffer> GBytes* bytes_owning(Buffer&& body) {
    auto* owned = new Buffer(std::move(body));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<Buffer*>(p); }, owned);
}

} // namespace

GBytes* bytes_taking(std::string&& body) {
    return bytes_owning(std::move(body));
}

GBytes* bytes_taking(std::vector<std::uint8_t>&& body) {
    return bytes_owning(std::move(body));
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    const Headers& headers, GBytes* body) {
    // The size is read first because the caller's reference is released just below; the memory
    // stream holds the bytes from then on.
    const gsize length = g_bytes_get_size(body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                          soup_status_get_phrase(static_cast<guint>(status)));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Replace keeps a single Content-Type here, while each extra header is appended, so a name
    // repeated in `headers` adds a value instead of replacing one.
    soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace aerie::gtk
