// An answer or a batch of events as the web-process extension reads it from the native side:
// the message's parameters (any bytes, read as the answer's or the events' format or as a
// value of any type) and perhaps a memfd. The extension takes exactly the well-formed
// messages, and of those it gives the fields as sent and the body's bytes: those inside the
// message, or the memfd's first ones up to the length the message gives; each event's payload
// is its own part of that body, in order, and the parts fill it exactly. The loan an answer
// names is found whether or not the rest of it is well formed. A record's parts, when read,
// tile its body exactly.
#include "framework/webext/native_messages.hpp"

#include "framework/webext/shared_memory.hpp"
#include "property.hpp"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>
#include <string>
#include <string_view>

namespace {

using namespace aerie::channel;

std::string body_text(const Body& body) {
    std::string text(body.length(), '\0');
    FUZZ_PROPERTY(copy_body(body, text.data()));
    return text;
}

struct Sent {
    std::string in_message;
    std::uint64_t fd_length = 0;
    std::uint64_t loan = 0;
};

std::uint64_t child_number(GVariant* params, std::size_t index) {
    GVariant* child = g_variant_get_child_value(params, index);
    const std::uint64_t number = g_variant_get_uint64(child);
    g_variant_unref(child);
    return number;
}

// The body whose inline bytes are the child `index` of `params`, its length and loan the
// two after them.
Sent sent_body(GVariant* params, std::size_t index) {
    GVariant* bytes = g_variant_get_child_value(params, index);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    Sent sent{std::string(static_cast<const char*>(data), size), child_number(params, index + 1),
              child_number(params, index + 2)};
    g_variant_unref(bytes);
    return sent;
}

// Whether the body of well-typed `params` is well formed, and then its bytes.
bool body_well_formed(const Sent& sent, const std::string* fd_bytes) {
    if (!fd_bytes)
        return sent.fd_length == 0 && sent.loan == 0;
    return sent.in_message.empty() && sent.fd_length <= fd_bytes->size();
}

std::string expected_body(const Sent& sent, const std::string* fd_bytes) {
    return fd_bytes ? fd_bytes->substr(0, sent.fd_length) : sent.in_message;
}

std::string length_bytes(std::uint64_t length) {
    std::string bytes(record_length_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(length >> (8 * i));
    return bytes;
}

// A record read from a body is exactly that body's bytes again, and its names are plain.
void check_record(const Body& body) {
    auto record = read_record(body);
    if (!record)
        return;
    std::string again = length_bytes(record->object.length()) + body_text(record->object);
    for (const auto& member : record->texts) {
        FUZZ_PROPERTY(!member.name.empty() && member.name.find('\0') == std::string::npos);
        again += length_bytes(member.name.size()) + member.name +
                 length_bytes(member.text.length()) + body_text(member.text);
    }
    FUZZ_PROPERTY(again == body_text(body));
}

void check(GVariant* params, const std::string* fd_bytes) {
    UniqueFd fd;
    if (fd_bytes) {
        fd = sealed_memfd_of("fuzz-answer", *fd_bytes);
        FUZZ_PROPERTY(fd);
    }
    const int descriptor = fd ? fd.get() : -1;

    auto answer = read_answer(params, descriptor);
    if (g_variant_is_of_type(params, G_VARIANT_TYPE(answer_format))) {
        const Sent sent = sent_body(params, 2);
        guint8 kind = 0;
        gboolean ok = FALSE;
        g_variant_get(params, "(by@aytt)", &ok, &kind, nullptr, nullptr, nullptr);
        FUZZ_PROPERTY(answer.has_value() == (kind <= 3 && body_well_formed(sent, fd_bytes)));
        FUZZ_PROPERTY(answer_loan(params) == sent.loan);
        if (answer) {
            FUZZ_PROPERTY(answer->ok == (ok != FALSE));
            FUZZ_PROPERTY(static_cast<guint8>(answer->kind) == kind);
            FUZZ_PROPERTY(body_text(answer->body) == expected_body(sent, fd_bytes));
            check_record(answer->body);
        }
    } else {
        FUZZ_PROPERTY(!answer && answer_loan(params) == 0);
    }

    auto events = read_events(params, descriptor);
    if (g_variant_is_of_type(params, G_VARIANT_TYPE(events_format))) {
        GVariant* bytes = g_variant_get_child_value(params, 1);
        gsize size = 0;
        const void* data = g_variant_get_fixed_array(bytes, &size, 1);
        const Sent sent{std::string(static_cast<const char*>(data), size), child_number(params, 2),
                        0};
        g_variant_unref(bytes);
        const std::string whole = expected_body(sent, fd_bytes);
        GVariant* listed = g_variant_get_child_value(params, 0);
        const std::size_t count = g_variant_n_children(listed);
        bool kinds = true;
        std::uint64_t total = 0;
        bool overflowed = false;
        for (std::size_t i = 0; i < count; ++i) {
            guint8 kind = 0;
            guint64 length = 0;
            g_variant_get_child(listed, i, "(tt&syttb)", nullptr, nullptr, nullptr, &kind, &length,
                                nullptr, nullptr);
            kinds = kinds && (kind == static_cast<guint8>(BodyKind::json) ||
                              kind == static_cast<guint8>(BodyKind::text));
            overflowed = overflowed || length > UINT64_MAX - total;
            total += length;
        }
        const bool well_formed =
            body_well_formed(sent, fd_bytes) && kinds && !overflowed && total == whole.size();
        FUZZ_PROPERTY(events.has_value() == well_formed);
        if (events) {
            FUZZ_PROPERTY(events->size() == count);
            std::size_t offset = 0;
            for (std::size_t i = 0; i < count; ++i) {
                guint64 document = 0;
                guint64 handler = 0;
                const char* head = nullptr;
                guint8 kind = 0;
                guint64 length = 0;
                guint64 sequence = 0;
                gboolean paced = FALSE;
                g_variant_get_child(listed, i, "(tt&syttb)", &document, &handler, &head, &kind,
                                    &length, &sequence, &paced);
                const Event& event = (*events)[i];
                FUZZ_PROPERTY(event.document == document && event.handler == handler &&
                              event.sequence == sequence && event.paced == (paced != FALSE));
                FUZZ_PROPERTY(std::string_view(event.head) == head &&
                              static_cast<guint8>(event.kind) == kind);
                FUZZ_PROPERTY(body_text(event.body) == whole.substr(offset, length));
                offset += length;
            }
        }
        g_variant_unref(listed);
    } else {
        FUZZ_PROPERTY(!events);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 2);
    const bool with_fd = input.ConsumeBool();
    const std::string fd_bytes = with_fd ? input.ConsumeRandomLengthString(1 << 20) : "";
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const GVariantType* types[] = {G_VARIANT_TYPE(answer_format), G_VARIANT_TYPE(events_format),
                                   G_VARIANT_TYPE_VARIANT};
    GBytes* serialized = g_bytes_new(bytes.data(), bytes.size());
    GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(types[mode], serialized, FALSE));
    g_bytes_unref(serialized);
    GVariant* params = mode == 2 ? g_variant_get_variant(value) : g_variant_ref(value);
    check(params, with_fd ? &fd_bytes : nullptr);
    g_variant_unref(params);
    g_variant_unref(value);
    return 0;
}
