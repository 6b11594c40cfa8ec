/*
 * Turns the body of a host message into a value of the page's JavaScript context, and tells the
 * host when a shared segment is free again. page_value picks a builder by BodyKind: bytes become
 * an ArrayBuffer, text a string, json a parsed value, and record an object with string members.
 * Bodies of at least segment_minimum bytes are not turned into strings here. Their bytes are
 * copied into a typed array that the page channel's scratch function hands out, and the channel's
 * own text or json reader builds the value. On failure the builders release what they hold and
 * return null, so callers have a single failure case.
 */
#include "framework/webext/page_values.hpp"

#include "platform/page_buffer.hpp"

#include <cstdint>
#include <cstring>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The body as one NUL-terminated text, owned by the caller (g_free).
char* body_text(const Body& body) {
    // One byte past the body holds the NUL. A failed g_try_malloc and a failed copy both end in
    // null; g_free accepts null.
    const std::size_t length = body.length();
    auto* text = static_cast<char*>(g_try_malloc(length + 1));
    if (!text || !copy_body(body, text)) {
        g_free(text);
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

// The body's bytes as a new Uint8Array of the page's.
JSCValue* byte_array_of(JSCContext* context, const Body& body) {
    const std::size_t length = body.length();
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
    if (!array)
        return nullptr;
    gsize elements = 0;
    void* data = jsc_value_typed_array_get_data(array, &elements);
    // The array must really hold `length` elements before its memory is written. An empty body
    // skips the copy and is still a valid empty array.
    if (elements == length) {
        // Copied into fresh memory of the page's, a few faults in all.
        kestrune::platform::advise_huge_pages(data, length);
        if (length == 0 || copy_body(body, data))
            return array;
    }
    g_object_unref(array);
    return nullptr;
}

JSCValue* array_buffer_of(JSCContext* context, const Body& body) {
    JSCValue* array = byte_array_of(context, body);
    if (!array)
        return nullptr;
    // The page gets the ArrayBuffer behind the view. The view's own reference is dropped once the
    // buffer is held.
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
}

// ORs the bytes together eight at a time, then the rest one by one, and tests only the top bit of
// each byte lane. For example, "hi" followed by 0xC3 leaves 0x80 in the low lane, so the result is
// false. Tail bytes only reach the low lane, which the mask also covers.
bool is_ascii(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        seen |= word;
    }
    for (; at < length; ++at)
        seen |= bytes[at];
    return (seen & 0x8080808080808080u) == 0;
}

// The body's bytes in the room the document's channel keeps for large bodies.
JSCValue* scratch_bytes(JSCValue* channel, const Body& body) {
    JSCValue* scratch = jsc_value_object_get_property(channel, "scratch");
    // Asks scratch for exactly body.length() bytes, passed as a JavaScript number. The result
    // counts only if it is a typed array of that exact size, so the copy cannot run past its end.
    JSCValue* bytes = jsc_value_is_function(scratch)
                          ? jsc_value_function_call(scratch, G_TYPE_DOUBLE,
                                                    static_cast<double>(body.length()), G_TYPE_NONE)
                          : nullptr;
    g_object_unref(scratch);
    gsize length = 0;
    void* data = bytes && jsc_value_is_typed_array(bytes)
                     ? jsc_value_typed_array_get_data(bytes, &length)
                     : nullptr;
    if (data && length == body.length() && copy_body(body, data))
        return bytes;
    if (bytes)
        g_object_unref(bytes);
    return nullptr;
}

// A large body is read by the document's channel from a byte array: the page's own
// decoder makes the string at once, where a string made from outside the page is copied once
// more on its way in.
JSCValue* read_by_channel(JSCContext* context, const char* reader, const Body& body) {
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* channel = jsc_value_object_get_property(global, page_global);
    JSCValue* read =
        jsc_value_is_object(channel) ? jsc_value_object_get_property(channel, reader) : nullptr;
    // Scratch memory is requested only once the named reader exists, so a channel without that
    // reader costs no copy.
    JSCValue* bytes = read && jsc_value_is_function(read) ? scratch_bytes(channel, body) : nullptr;
    gsize length = 0;
    const void* data = bytes ? jsc_value_typed_array_get_data(bytes, &length) : nullptr;
    JSCValue* value = bytes ? jsc_value_function_call(read, JSC_TYPE_VALUE, bytes, G_TYPE_BOOLEAN,
                                                      is_ascii(data, length), G_TYPE_NONE)
                            : nullptr;
    // A throwing reader leaves a pending exception on the context. It is cleared so it cannot
    // surface in later calls, and any value is dropped so the caller sees plain failure.
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        if (value)
            g_object_unref(value);
        value = nullptr;
    }
    for (JSCValue* held : {bytes, read, channel, global})
        if (held)
            g_object_unref(held);
    return value;
}

JSCValue* string_of(JSCContext* context, const Body& body) {
    // At or above segment_minimum the channel builds the string; below it, the text is copied out
    // here.
    if (body.length() >= segment_minimum)
        return read_by_channel(context, "text", body);
    char* text = body_text(body);
    if (!text)
        return nullptr;
    // GBytes takes ownership of the buffer but is given the body's length, so the trailing NUL is
    // not part of the string.
    GBytes* bytes = g_bytes_new_take(text, body.length());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* parsed_json_of(JSCContext* context, const Body& body) {
    if (body.length() >= segment_minimum)
        return read_by_channel(context, "json", body);
    char* text = body_text(body);
    if (!text)
        return nullptr;
    JSCValue* value = jsc_value_new_from_json(context, text);
    // A failed parse, whether null or a pending exception, is cleared and falls back to the raw
    // text as a string. For example, the body hello yields the string "hello".
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        if (value)
            g_object_unref(value);
        value = jsc_value_new_string(context, text);
    }
    g_free(text);
    return value;
}

// The record's object with its texts put in, each an own property as JSON.parse makes it.
JSCValue* record_of(JSCContext* context, const Body& body) {
    // Fails as a whole, returning null, in each of these cases: a record that cannot be read; an
    // object part that is not JSON, or parses to a non-object or to an array; or a member text
    // that cannot be built.
    const std::optional<Record> record = read_record(body);
    char* object_text = record ? body_text(record->object) : nullptr;
    JSCValue* object = object_text ? jsc_value_new_from_json(context, object_text) : nullptr;
    g_free(object_text);
    if (jsc_context_get_exception(context) || !object || !jsc_value_is_object(object) ||
        jsc_value_is_array(object)) {
        jsc_context_clear_exception(context);
        if (object)
            g_object_unref(object);
        return nullptr;
    }
    for (const Record::Text& member : record->texts) {
        JSCValue* text = string_of(context, member.text);
        if (!text) {
            g_object_unref(object);
            return nullptr;
        }
        jsc_value_object_define_property_data(
            object, member.name.c_str(),
            static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                               JSC_VALUE_PROPERTY_ENUMERABLE |
                                               JSC_VALUE_PROPERTY_WRITABLE),
            text);
        g_object_unref(text);
    }
    return object;
}

} // namespace

std::optional<int> message_fd(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    // A message with no fd list counts as carrying zero fds.
    const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
    if (count > 1)
        return std::nullopt;
    // The fd is only peeked, so it stays owned by the message's list.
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
    case BodyKind::record:
        return record_of(context, body);
    }
    // Reached only for a kind value outside the four handled cases.
    return nullptr;
}

void give_back_segment(WebKitWebPage* page, std::uint64_t loan) {
    if (loan == 0)
        return;
    // Sent without a cancellable or reply callback, so this returns at once and nothing waits for
    // the host.
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(release_message,
                                g_variant_new(release_format, static_cast<guint64>(loan))),
        nullptr, nullptr, nullptr);
}

} // namespace aerie::channel
