#include "framework/gtk/call_message.hpp"

#include "framework/webext/channel_protocol.hpp"
#include "framework/webext/shared_memory.hpp"

#include <glib.h>

namespace aerie::gtk {

Result<IncomingCall> read_call(GVariant* params, int payload_fd) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::invoke_format)))
        return error("the call is malformed");
    IncomingCall call;
    guint64 document = 0;
    const char* command = nullptr;
    GVariantIter* headers = nullptr;
    gboolean raw = FALSE;
    GVariant* in_message = nullptr;
    const char* member_key = nullptr;
    guint64 json_length = 0;
    g_variant_get(params, "(t&sa(ss)b@ay&st)", &document, &command, &headers, &raw, &in_message,
                  &member_key, &json_length);
    call.document = document;
    call.request.command = command;
    call.request.raw = raw;
    call.request.member_key = member_key;
    call.request.json_length = static_cast<std::size_t>(json_length);
    const char* name = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(headers, "(&s&s)", &name, &value))
        call.request.headers.emplace_back(name, value);
    g_variant_iter_free(headers);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(in_message, &size, 1);
    call.request.body.assign(static_cast<const char*>(bytes), size);
    g_variant_unref(in_message);
    // A text argument follows only the JSON text of others.
    if (call.request.member_key.empty() ? json_length != 0 : raw)
        return error("the call is malformed");
    if (payload_fd < 0)
        return call;

    if (!call.request.body.empty())
        return error("the call is malformed");
    const std::string payload = "the payload of the call to " + call.request.command;
    const long long length = channel::file_size(payload_fd);
    if (length < 0)
        return error(payload + " is unreadable");
    // Only a memfd whose size and contents are fixed is read: no other descriptor, and no
    // body that could change or grow while it is read. Its size is checked before any memory
    // is taken for it (a sparse memfd costs its sender nothing).
    if (!channel::is_sealed(payload_fd))
        return error(payload + " is not in a sealed memfd");
    if (static_cast<unsigned long long>(length) > channel::call_payload_limit)
        return error(payload + " is larger than the limit of 1 GiB");
    call.request.body.resize(static_cast<std::size_t>(length));
    if (!channel::read_exactly(payload_fd, call.request.body.data(), call.request.body.size()))
        return error(payload + " is unreadable");
    return call;
}

} // namespace aerie::gtk
