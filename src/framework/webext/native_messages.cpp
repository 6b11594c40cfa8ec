/*
 * Turns the parameters of the native side's answers and events into bodies that stay views: bytes
 * inside the message, or a range of its memfd read only when copied. `body_at` checks that a body
 * lies in exactly one place and that the memfd is long enough. `read_answer` and `read_events`
 * check formats, kinds and lengths around that. `read_record` splits a record into length-prefixed
 * pieces through `RecordReader`.
 */
#include "framework/webext/native_messages.hpp"

#include "framework/webext/shared_memory.hpp"

#include <cstring>
#include <glib.h>

namespace aerie::channel {
namespace {

// The body of a message whose inline bytes are the child `index` of `params`.
std::optional<Body> body_at(GVariant* params, std::size_t index, int fd, std::uint64_t fd_length,
                            std::uint64_t loan) {
    GVariant* bytes = g_variant_get_child_value(params, index);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    // The memfd range starts at 0; its length is set only once the file is known to hold it.
    Body body{{static_cast<const char*>(data), size}, fd, 0};
    // The data belongs to `params`, which holds its children.
    g_variant_unref(bytes);
    if (fd < 0)
        return fd_length == 0 && loan == 0 ? std::optional(body) : std::nullopt;
    const long long fd_size = file_size(fd);
    // With a memfd, the inline array must be empty and the file at least `fd_length` bytes long. A
    // 4096-byte file with `fd_length` 3000 gives its first 3000 bytes. A failed size is negative.
    if (size != 0 || fd_size < 0 || static_cast<unsigned long long>(fd_size) < fd_length)
        return std::nullopt;
    body.fd_length = static_cast<std::size_t>(fd_length);
    return body;
}

// The last child of `params`, a number, when `params` has `format`; else 0.
std::uint64_t last_number_of(GVariant* params, const char* format) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(format)))
        return 0;
    // The format check guarantees that the last child is a `t`.
    GVariant* last = g_variant_get_child_value(params, g_variant_n_children(params) - 1);
    const std::uint64_t number = g_variant_get_uint64(last);
    g_variant_unref(last);
    return number;
}

bool is_body_kind(guint8 kind) {
    return kind == static_cast<guint8>(BodyKind::json) ||
           kind == static_cast<guint8>(BodyKind::bytes) ||
           kind == static_cast<guint8>(BodyKind::text) ||
           kind == static_cast<guint8>(BodyKind::record);
}

// Reads a record's pieces in order, each within what is left of its body.
class RecordReader {
public:
    explicit RecordReader(const Body& body) : body_(body) {}

    bool at_end() const { return at_ == body_.length(); }

    std::optional<Body> piece() {
        std::uint8_t bytes[record_length_size];
        // The remaining bytes are checked before the copy, and the length below against what is
        // left, so `at_` never passes the end and no sum overflows.
        if (body_.length() - at_ < sizeof bytes || !copy_body(body_.part(at_, sizeof bytes), bytes))
            return std::nullopt;
        at_ += sizeof bytes;
        std::uint64_t length = 0;
        // The prefix is little-endian: bytes 5, 0, 0 and so on give a length of 5.
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            length |= std::uint64_t{bytes[i]} << (8 * i);
        if (length > body_.length() - at_)
            return std::nullopt;
        Body piece = body_.part(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return piece;
    }

private:
    // Only a reference, so the reader must not outlive the body.
    const Body& body_;
    std::size_t at_ = 0;
};

} // namespace

Body Body::part(std::size_t offset, std::size_t length) const {
    // An inline part is a narrower view. A memfd part keeps the descriptor and moves the offset,
    // reading nothing.
    if (fd < 0)
        return {in_message.substr(offset, length)};
    return {{}, fd, length, fd_offset + offset};
}

bool copy_body(const Body& body, void* into) {
    if (body.fd < 0) {
        if (!body.in_message.empty())
            std::memcpy(into, body.in_message.data(), body.in_message.size());
        return true;
    }
    return read_exactly(body.fd, into, body.fd_length, body.fd_offset);
}

std::optional<Record> read_record(const Body& body) {
    RecordReader reader(body);
    auto object = reader.piece();
    if (!object)
        return std::nullopt;
    Record record{*object, {}};
    // After the object, pieces come in name and text pairs, so a lone piece at the end fails.
    while (!reader.at_end()) {
        auto name = reader.piece();
        auto text = name ? reader.piece() : std::nullopt;
        if (!text || name->length() == 0)
            return std::nullopt;
        // The name is copied out, even from the memfd, while the text stays a view.
        std::string name_text(name->length(), '\0');
        if (!copy_body(*name, name_text.data()) || name_text.find('\0') != std::string::npos)
            return std::nullopt;
        record.texts.push_back({std::move(name_text), *text});
    }
    return record;
}

std::optional<Answer> read_answer(GVariant* params, int fd) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(answer_format)))
        return std::nullopt;
    gboolean ok = FALSE;
    guint8 kind = 0;
    guint64 fd_length = 0;
    guint64 loan = 0;
    // The bytes child is skipped here and read as a view by `body_at`.
    g_variant_get(params, "(by@aytt)", &ok, &kind, nullptr, &fd_length, &loan);
    if (!is_body_kind(kind))
        return std::nullopt;
    auto body = body_at(params, 2, fd, fd_length, loan);
    if (!body)
        return std::nullopt;
    return Answer{ok != FALSE, static_cast<BodyKind>(kind), *body};
}

std::optional<std::vector<Event>> read_events(GVariant* params, int fd) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(events_format)))
        return std::nullopt;
    guint64 fd_length = 0;
    g_variant_get_child(params, 2, "t", &fd_length);
    // Events carry no loan.
    auto body = body_at(params, 1, fd, fd_length, 0);
    if (!body)
        return std::nullopt;
    GVariant* listed = g_variant_get_child_value(params, 0);
    const std::size_t count = g_variant_n_children(listed);
    std::vector<Event> events;
    events.reserve(count);
    std::size_t offset = 0;
    bool well_formed = true;
    // Payloads lie back to back in list order. Lengths 10 and 20 over a 30-byte body give the
    // ranges 0 to 10 and 10 to 30.
    for (std::size_t i = 0; i < count && well_formed; ++i) {
        Event event;
        guint8 kind = 0;
        guint64 length = 0;
        gboolean paced = FALSE;
        g_variant_get_child(listed, i, "(tt&syttb)", &event.document, &event.handler, &event.head,
                            &kind, &length, &event.sequence, &paced);
        well_formed = (kind == static_cast<guint8>(BodyKind::json) ||
                       kind == static_cast<guint8>(BodyKind::text)) &&
                      length <= body->length() - offset;
        if (!well_formed)
            break;
        event.kind = static_cast<BodyKind>(kind);
        event.paced = paced != FALSE;
        event.body = body->part(offset, static_cast<std::size_t>(length));
        offset += static_cast<std::size_t>(length);
        events.push_back(event);
    }
    // The heads are views into `params`, which holds its children.
    g_variant_unref(listed);
    // Bytes left after the last payload make the whole batch malformed.
    if (!well_formed || offset != body->length())
        return std::nullopt;
    return events;
}

std::uint64_t answer_loan(GVariant* params) {
    return last_number_of(params, answer_format);
}

} // namespace aerie::channel
