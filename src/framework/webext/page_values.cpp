#include "framework/webext/page_values.hpp"

#include "framework/webext/shared_memory.hpp"

#include <cstring>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The body as one NUL-terminated text, owned by the caller (g_free).
char* body_text(const Body& body) {
    const std::size_t length = body.length();
    auto* text = static_cast<char*>(g_try_malloc(length + 1));
    if (!text)
        return nullptr;
    if (!copy_body(body, text)) {
        g_free(text);
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

JSCValue* array_buffer_of(JSCContext* context, const Body& body) {
    const std::size_t length = body.length();
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
    if (!array)
        return nullptr;
    gsize elements = 0;
    void* data = jsc_value_typed_array_get_data(array, &elements);
    JSCValue* buffer = nullptr;
    if (elements == length && (length == 0 || copy_body(body, data)))
        buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
}

struct Mapping {
    void* at;
    std::size_t length;
};

// The body read in place, through a mapping of its memfd, when the memfd's size and contents
// are sealed for good; nothing otherwise.
GBytes* mapped_body(const Body& body) {
    if (body.fd < 0 || body.fd_length == 0 || !sealed_for_good(body.fd))
        return nullptr;
    void* at = mmap(nullptr, body.fd_length, PROT_READ, MAP_PRIVATE, body.fd, 0);
    if (at == MAP_FAILED)
        return nullptr;
    return g_bytes_new_with_free_func(
        at, body.fd_length,
        [](gpointer data) {
            auto* mapping = static_cast<Mapping*>(data);
            munmap(mapping->at, mapping->length);
            delete mapping;
        },
        new Mapping{at, body.fd_length});
}

JSCValue* string_of(JSCContext* context, const Body& body) {
    GBytes* bytes = mapped_body(body);
    if (!bytes) {
        char* text = body_text(body);
        if (!text)
            return nullptr;
        bytes = g_bytes_new_take(text, body.length());
    }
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

std::optional<int> message_fd(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
    if (count > 1)
        return std::nullopt;
    return count == 1 ? g_unix_fd_list_peek_fds(fds, nullptr)[0] : -1;
}

JSCValue* page_value(JSCContext* context, BodyKind kind, const Body& body) {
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
