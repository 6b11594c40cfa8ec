#include "framework/gtk/page_message.hpp"

#include "framework/webext/shared_memory.hpp"

#include <algorithm>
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

OutgoingBody outgoing_body(std::string body, std::size_t from, std::size_t length) {
    OutgoingBody outgoing;
    const std::string_view part =
        std::string_view(body).substr(std::min(from, body.size()), length);
    if (part.size() > channel::inline_limit) {
        outgoing.fd = channel::sealed_memfd_of("aerie-answer", part);
        if (outgoing.fd) {
            outgoing.fd_length = part.size();
            return outgoing;
        }
    }
    if (part.size() == body.size())
        outgoing.in_message = std::move(body);
    else
        outgoing.in_message = std::string(part);
    return outgoing;
}

OutgoingBody written_body(const TextWriter& writer) {
    OutgoingBody outgoing;
    if (writer.length > channel::inline_limit) {
        if (channel::UniqueFd fd = channel::make_memfd("aerie-answer", writer.length)) {
            // The pages are taken in one go rather than one fault at a time as they are written.
            void* at = mmap(nullptr, writer.length, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_POPULATE, fd.get(), 0);
            if (at != MAP_FAILED) {
                writer.write(static_cast<char*>(at));
                munmap(at, writer.length);
                if (channel::seal(fd.get())) {
                    outgoing.fd = std::move(fd);
                    outgoing.fd_length = writer.length;
                    return outgoing;
                }
            }
        }
    }
    outgoing.in_message.resize(writer.length);
    writer.write(outgoing.in_message.data());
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
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int fd_count = fds ? g_unix_fd_list_get_length(fds) : 0;
    if (fd_count > 1)
        return error("the call is malformed");
    const int payload_fd = fd_count == 1 ? g_unix_fd_list_peek_fds(fds, nullptr)[0] : -1;
    return read_call(webkit_user_message_get_parameters(message), payload_fd);
}

} // namespace aerie::gtk
