#include "framework/webext/page_values.hpp"

#include "framework/webext/shared_memory.hpp"

#include <cstring>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The body's bytes copied to `into` (room for its length).
bool copy_body(const Body& body, void* into, std::size_t length) {
    if (body.fd < 0) {
        std::memcpy(into, body.in_message.data(), length);
        return true;
    }
    return read_exactly(body.fd, into, length);
}

std::size_t length_of(const Body& body) {
    return body.fd >= 0 ? body.fd_length : body.in_message.size();
}

// The body as one NUL-terminated text, owned by the caller (g_free).
char* body_text(const Body& body) {
    const std::size_t length = length_of(body);
    auto* text = static_cast<char*>(g_try_malloc(length + 1));
    if (!text)
        return nullptr;
    if (!copy_body(body, text, length)) {
        g_free(text);
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

JSCValue* array_buffer_of(JSCContext* context, const Body& body) {
    const std::size_t length = length_of(body);
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
    if (!array)
        return nullptr;
    gsize elements = 0;
    void* data = jsc_value_typed_array_get_data(array, &elements);
    JSCValue* buffer = nullptr;
    if (elements == length && (length == 0 || copy_body(body, data, length)))
        buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
}

JSCValue* string_of(JSCContext* context, const Body& body) {
    const std::size_t length = length_of(body);
    char* text = body_text(body);
    if (!text)
        return nullptr;
    GBytes* bytes = g_bytes_new_take(text, length);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* parsed_json_of(JSCContext* context, const Body& body) {
    char* text = body_text(body);
    if (!text)
        return nullptr;
    JSCValue* value = jsc_value_new_from_json(context, text);
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        if (value)
            g_object_unref(value);
        value = jsc_value_new_string(context, text);
    }
    g_free(text);
    return value;
}

} // namespace

Body body_of(WebKitUserMessage* message, GVariant* in_message, std::size_t fd_length) {
    Body body;
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(in_message, &size, 1);
    body.in_message = {static_cast<const char*>(data), size};
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds && g_unix_fd_list_get_length(fds) == 1) {
        body.fd = g_unix_fd_list_peek_fds(fds, nullptr)[0];
        body.fd_length = fd_length;
    }
    return body;
}

JSCValue* page_value(JSCContext* context, BodyKind kind, const Body& body) {
    if (body.fd >= 0 && file_size(body.fd) < static_cast<long long>(body.fd_length))
        return nullptr;
    switch (kind) {
    case BodyKind::bytes:
        return array_buffer_of(context, body);
    case BodyKind::text:
        return string_of(context, body);
    case BodyKind::json:
        return parsed_json_of(context, body);
    }
    return nullptr;
}

} // namespace aerie::channel
