/*
 * Packs bodies going to the page into WebKit user messages and reads calls coming back. A body
 * larger than inline_limit is written into a memfd: a segment lent by the pool for large bodies,
 * else a private memfd that is sealed. When that fails, the body falls back to bytes inside the
 * message; smaller bodies always travel inside. The memfd becomes the message's only descriptor,
 * and the parameters carry its length and loan id. record_writer lays out a record as
 * length-prefixed pieces written on demand from the members' writers.
 */
#include "framework/gtk/page_message.hpp"

#include "framework/webext/shared_memory.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <gio/gunixfdlist.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// A body is written into its memfd through a buffer of this size, so that the window host
// never holds the whole body twice.
constexpr std::size_t write_piece = 1024 * 1024;

// The body's bytes for the message, and its memfd (if any) as the message's one descriptor.
GVariant* in_message_bytes(const OutgoingBody& body) {
    // GLib copies the bytes into the variant, so the body's string need not outlive it.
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

// Carries a body of `length` bytes in a memfd: a segment lent by the pool when the body has
// at least `pooled_from` bytes, else a memfd of its own, sealed once written. Gives back or
// drops the memfd when the body cannot be written, so that the caller can send the body inside
// its message instead.
class MemfdCarrier {
public:
    MemfdCarrier(const BodyDestination& destination, std::size_t length,
                 std::size_t pooled_from = channel::segment_minimum)
        : length_(length) {
        // Only bodies of at least pooled_from bytes ask the pool for a segment. A refused loan,
        // like a smaller body, falls through to a private memfd.
        if (length >= pooled_from)
            if (auto lent = destination.pool.lend(destination.page, length)) {
                fd_ = std::move(lent->fd);
                loan_ = std::move(lent->loan);
                return;
            }
        fd_ = channel::make_memfd("aerie-answer", length);
    }

    bool write(std::string_view bytes, std::size_t offset) {
        // ok_ is sticky: after one failed write, later writes do nothing and finish gives nothing.
        ok_ = ok_ && fd_ && channel::write_at(fd_.get(), bytes, offset);
        return ok_;
    }

    // The written body, or nothing when any of it failed.
    std::optional<OutgoingBody> finish() {
        // A lent segment (nonzero loan id) is not sealed; a private memfd that cannot be sealed is
        // refused like a failed write.
        if (!ok_ || !fd_ || (!loan_.id() && !channel::seal(fd_.get())))
            return std::nullopt;
        OutgoingBody body;
        body.fd = std::move(fd_);
        body.fd_length = length_;
        body.loan = std::move(loan_);
        return body;
    }

private:
    std::size_t length_;
    kestrune::platform::UniqueFd fd_;
    SegmentPool::Loan loan_;
    bool ok_ = true;
};

// Bytes of a record's body: its own, or a member's text.
struct RecordPiece {
    std::string bytes;
    const BodyWriter* text = nullptr;

    std::size_t length() const { return text ? text->length : bytes.size(); }
};

// Least significant byte first: 300 gives the bytes 0x2C, 0x01, then zeros.
std::string length_bytes(std::uint64_t length) {
    std::string bytes(channel::record_length_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(length >> (8 * i));
    return bytes;
}

} // namespace

// With L-byte lengths, an object "{}" and one member named "a" whose text is 5 bytes give pieces
// of L, 2, L+1, L and 5 bytes. The record is therefore 3L+8 bytes long.
BodyWriter record_writer(std::string object,
                         std::shared_ptr<const std::vector<TextMember>> members) {
    auto pieces = std::make_shared<std::vector<RecordPiece>>();
    pieces->push_back({length_bytes(object.size())});
    pieces->push_back({std::move(object)});
    for (const TextMember& member : *members) {
        pieces->push_back({length_bytes(member.name.size()) + member.name});
        pieces->push_back({length_bytes(member.text.length)});
        pieces->push_back({{}, &member.text});
    }
    std::size_t length = 0;
    for (const RecordPiece& piece : *pieces)
        length += piece.length();
    return {length,
            [pieces, members](std::size_t offset, std::span<char> into) {
                std::size_t start = 0;
                for (const RecordPiece& piece : *pieces) {
                    const std::size_t end = start + piece.length();
                    // Pieces ending at or before the offset are skipped, as is everything once the
                    // span is full. For a piece spanning 8 to 20, with offset 10 and 4 bytes
                    // wanted, it copies 4 bytes from position 2 within the piece and moves the
                    // offset to 14.
                    if (!into.empty() && offset < end) {
                        const std::size_t from = offset - start;
                        const std::size_t count = std::min(end - offset, into.size());
                        if (!piece.text)
                            std::memcpy(into.data(), piece.bytes.data() + from, count);
                        else if (!piece.text->write(from, into.first(count)))
                            return false;
                        into = into.subspan(count);
                        offset += count;
                    }
                    start = end;
                }
                return true;
            },
            {}};
}

std::optional<std::string> json_of_invalid_text(std::string_view text) {
    if (!kestrune::platform::first_utf8_error(text))
        return std::nullopt;
    return InvokeAnswer::to_text(Json(std::string(text)));
}

OutgoingBody outgoing_body(const BodyDestination& destination, std::string_view body) {
    if (body.size() > channel::inline_limit) {
        MemfdCarrier carrier(destination, body.size());
        // A failed write is left to finish, which then gives nothing, and the body is copied into
        // the message below.
        carrier.write(body, 0);
        if (auto carried = carrier.finish())
            return std::move(*carried);
    }
    OutgoingBody outgoing;
    outgoing.in_message = std::string(body);
    return outgoing;
}

std::optional<OutgoingBody> written_body(const BodyDestination& destination,
                                         const BodyWriter& writer) {
    // A 2.5 MiB body is written through a 1 MiB buffer in three rounds, the last span cut to 0.5
    // MiB.
    if (writer.length > channel::inline_limit) {
        MemfdCarrier carrier(destination, writer.length);
        std::vector<char> piece(std::min(writer.length, write_piece));
        for (std::size_t offset = 0; offset < writer.length; offset += piece.size()) {
            const std::span<char> into(piece.data(),
                                       std::min(piece.size(), writer.length - offset));
            // A failing writer ends with nothing at once. A failing memfd write only breaks off,
            // so finish refuses the carrier and the body is written again inline below.
            if (!writer.write(offset, into))
                return std::nullopt;
            if (!carrier.write({into.data(), into.size()}, offset))
                break;
        }
        if (auto carried = carrier.finish())
            return std::move(*carried);
        // The body goes inside its message after all: it is written again from the start.
    }
    OutgoingBody outgoing;
    outgoing.in_message.resize(writer.length);
    if (!writer.write(0, outgoing.in_message))
        return std::nullopt;
    return outgoing;
}

WebKitUserMessage* answer_message(bool ok, channel::BodyKind kind, OutgoingBody body) {
    // The parameters are ok, the body kind, the inline bytes, the memfd's length (0 without one)
    // and the loan's id, which hand_over passes into the message.
    GVariant* params = g_variant_new("(by@aytt)", ok, static_cast<guint8>(kind),
                                     in_message_bytes(body), static_cast<guint64>(body.fd_length),
                                     static_cast<guint64>(body.loan.hand_over()));
    return message_with(channel::answer_message, params, body);
}

OutgoingBody gathered_body(const BodyDestination& destination,
                           std::span<const std::string_view> parts) {
    std::size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    if (length > channel::inline_limit) {
        // A pooled_from of 0 lets every body that needs a memfd ask the pool first.
        MemfdCarrier carrier(destination, length, 0);
        std::size_t offset = 0;
        for (std::string_view part : parts) {
            carrier.write(part, offset);
            offset += part.size();
        }
        if (auto carried = carrier.finish())
            return std::move(*carried);
    }
    OutgoingBody outgoing;
    outgoing.in_message.reserve(length);
    for (std::string_view part : parts)
        outgoing.in_message += part;
    return outgoing;
}

WebKitUserMessage* events_message(const std::vector<EventOutbox::Sent>& events,
                                  const OutgoingBody& payloads) {
    GVariantBuilder listed;
    g_variant_builder_init(&listed, G_VARIANT_TYPE("a(ttsyttb)"));
    // Each event carries its payload's size, so the page can split the concatenated payloads in
    // order.
    for (const EventOutbox::Sent& sent : events)
        g_variant_builder_add(&listed, "(ttsyttb)", static_cast<guint64>(sent.event.document),
                              static_cast<guint64>(sent.event.handler), sent.event.head.c_str(),
                              static_cast<guint8>(sent.event.kind),
                              static_cast<guint64>(sent.event.payload->size()),
                              static_cast<guint64>(sent.sequence), sent.paced);
    GVariant* params = g_variant_new("(a(ttsyttb)@ayt)", &listed, in_message_bytes(payloads),
                                     static_cast<guint64>(payloads.fd_length));
    return message_with(channel::events_message, params, payloads);
}

std::vector<std::uint64_t> sequences_of(GVariant* params) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::sequences_format)))
        return {};
    // The child value is a new reference, released once its numbers are copied out.
    GVariant* list = g_variant_get_child_value(params, 0);
    gsize count = 0;
    const auto* numbers =
        static_cast<const guint64*>(g_variant_get_fixed_array(list, &count, sizeof(guint64)));
    std::vector<std::uint64_t> sequences(numbers, numbers + count);
    g_variant_unref(list);
    return sequences;
}

Result<IncomingCall> read_call_message(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int fd_count = fds ? g_unix_fd_list_get_length(fds) : 0;
    // More than one descriptor is refused. The one descriptor is peeked, so the message's list
    // keeps owning it; -1 stands for none.
    if (fd_count > 1)
        return error("the call is malformed");
    const int payload_fd = fd_count == 1 ? g_unix_fd_list_peek_fds(fds, nullptr)[0] : -1;
    return read_call(webkit_user_message_get_parameters(message), payload_fd);
}

} // namespace aerie::gtk
