#include "framework/gtk/page_message.hpp"

#include "framework/webext/shared_memory.hpp"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// The body's bytes for the message, and its memfd (if any) as the message's one descriptor.
GVariant* in_message_bytes(const OutgoingBody& body) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.in_message.data(),
                                     body.in_message.size(), 1);
}

GUnixFDList* descriptors(const OutgoingBody& body) {
    if (!body.fd)
        return nullptr;
    GUnixFDList* fds = g_unix_fd_list_new();
    g_unix_fd_list_append(fds, body.fd.get(), nullptr);
    return fds;
}

WebKitUserMessage* message_with(const char* name, GVariant* params, const OutgoingBody& body) {
    GUnixFDList* fds = descriptors(body);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(name, params, fds);
    if (fds)
        g_object_unref(fds);
    return message;
}

} // namespace

OutgoingBody outgoing_body(std::string body) {
    OutgoingBody outgoing;
    if (body.size() > channel::inline_limit) {
        outgoing.fd = channel::sealed_memfd_of("aerie-answer", body);
        if (outgoing.fd) {
            outgoing.fd_length = body.size();
            return outgoing;
        }
    }
    outgoing.in_message = std::move(body);
    return outgoing;
}

WebKitUserMessage* answer_message(bool ok, channel::BodyKind kind, OutgoingBody body) {
    GVariant* params = g_variant_new("(by@ayt)", ok, static_cast<guint8>(kind),
                                     in_message_bytes(body), static_cast<guint64>(body.fd_length));
    return message_with(channel::answer_message, params, body);
}

WebKitUserMessage* event_message(std::uint64_t document, std::uint64_t handler,
                                 OutgoingBody envelope) {
    GVariant* params =
        g_variant_new("(tt@ayt)", static_cast<guint64>(document), static_cast<guint64>(handler),
                      in_message_bytes(envelope), static_cast<guint64>(envelope.fd_length));
    return message_with(channel::event_message, params, envelope);
}

Result<IncomingCall> read_call_message(WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::invoke_format)))
        return error("the call is malformed");
    IncomingCall call;
    guint64 document = 0;
    const char* command = nullptr;
    GVariantIter* headers = nullptr;
    gboolean raw = FALSE;
    GVariant* in_message = nullptr;
    g_variant_get(params, "(t&sa(ss)b@ay)", &document, &command, &headers, &raw, &in_message);
    call.document = document;
    call.request.command = command;
    call.request.raw = raw;
    const char* name = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(headers, "(&s&s)", &name, &value))
        call.request.headers.emplace_back(name, value);
    g_variant_iter_free(headers);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(in_message, &size, 1);
    call.request.body.assign(static_cast<const char*>(bytes), size);
    g_variant_unref(in_message);

    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds && g_unix_fd_list_get_length(fds) == 1) {
        const int fd = g_unix_fd_list_peek_fds(fds, nullptr)[0];
        const long long length = channel::file_size(fd);
        if (length < 0)
            return error("the payload of the call to " + call.request.command + " is unreadable");
        call.request.body.resize(static_cast<std::size_t>(length));
        if (!channel::read_exactly(fd, call.request.body.data(), call.request.body.size()))
            return error("the payload of the call to " + call.request.command + " is unreadable");
    }
    return call;
}

} // namespace aerie::gtk
