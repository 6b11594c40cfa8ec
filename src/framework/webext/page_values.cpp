#include "framework/webext/page_values.hpp"

#include <cstdint>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/mman.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

constexpr std::size_t huge_page = 2u << 20;

// Fresh memory costs a page fault for every 4 KiB it is first written in; a large body is
// copied into memory asked to be backed by huge pages instead, a few faults in all.
void advise_huge_pages(void* at, std::size_t length) {
    if (length < 2 * huge_page)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t from = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t to = (start + length) & ~(huge_page - 1);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

struct Mapping {
    void* at;
    std::size_t size;
};

// A private copy of the body followed by a NUL, or nothing when there is no memory for it or
// the memfd holds fewer bytes than it should. The bytes are the copy's own: whatever happens
// to the memfd afterwards, the page's value is made from what was read.
GBytes* private_copy(const Body& body) {
    const std::size_t length = body.length();
    if (length + 1 < 2 * huge_page) {
        auto* text = static_cast<char*>(g_try_malloc(length + 1));
        if (!text || !copy_body(body, text)) {
            g_free(text);
            return nullptr;
        }
        text[length] = '\0';
        return g_bytes_new_take(text, length);
    }
    const std::size_t size = length + 1;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    advise_huge_pages(at, size);
    if (!copy_body(body, at)) {
        munmap(at, size);
        return nullptr;
    }
    static_cast<char*>(at)[length] = '\0';
    return g_bytes_new_with_free_func(
        at, length,
        [](gpointer data) {
            auto* mapping = static_cast<Mapping*>(data);
            munmap(mapping->at, mapping->size);
            delete mapping;
        },
        new Mapping{at, size});
}

JSCValue* array_buffer_of(JSCContext* context, const Body& body) {
    const std::size_t length = body.length();
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
    if (!array)
        return nullptr;
    gsize elements = 0;
    void* data = jsc_value_typed_array_get_data(array, &elements);
    JSCValue* buffer = nullptr;
    if (elements == length) {
        advise_huge_pages(data, length);
        if (length == 0 || copy_body(body, data))
            buffer = jsc_value_typed_array_get_buffer(array);
    }
    g_object_unref(array);
    return buffer;
}

JSCValue* string_of(JSCContext* context, const Body& body) {
    GBytes* bytes = private_copy(body);
    if (!bytes)
        return nullptr;
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* parsed_json_of(JSCContext* context, const Body& body) {
    GBytes* bytes = private_copy(body);
    if (!bytes)
        return nullptr;
    const char* text = static_cast<const char*>(g_bytes_get_data(bytes, nullptr));
    JSCValue* value = jsc_value_new_from_json(context, text);
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        if (value)
            g_object_unref(value);
        value = jsc_value_new_string_from_bytes(context, bytes);
    }
    g_bytes_unref(bytes);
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

void give_back_segment(WebKitWebPage* page, std::uint64_t segment) {
    if (segment == 0)
        return;
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(release_message,
                                g_variant_new(release_format, static_cast<guint64>(segment))),
        nullptr, nullptr, nullptr);
}

} // namespace aerie::channel
