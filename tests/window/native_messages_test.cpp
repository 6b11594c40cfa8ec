#include "framework/webext/native_messages.hpp"
#include "framework/webext/shared_memory.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace aerie::channel {
namespace {

GVariant* answer_params(guint8 kind, std::string_view inside, guint64 fd_length, guint64 loan) {
    return g_variant_ref_sink(g_variant_new(
        "(by@aytt)", TRUE, kind,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inside.data(), inside.size(), 1), fd_length,
        loan));
}

// A batch of one event whose payload is the whole body.
GVariant* events_params(guint8 kind, std::string_view inside, guint64 fd_length) {
    GVariantBuilder listed;
    g_variant_builder_init(&listed, G_VARIANT_TYPE("a(ttsyttb)"));
    g_variant_builder_add(&listed, "(ttsyttb)", guint64{1}, guint64{2}, "{}", kind,
                          fd_length ? fd_length : guint64{inside.size()}, guint64{3}, TRUE);
    return g_variant_ref_sink(g_variant_new(
        "(a(ttsyttb)@ayt)", &listed,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inside.data(), inside.size(), 1),
        fd_length));
}

// The extension gives a segment back even for an answer it cannot use: only the loan is needed.
// (A batch of events names none: the host takes its segment back once the batch is answered.)
TEST(NativeMessages, AnAnswerThatCannotBeReadStillNamesItsLoan) {
    const UniqueFd memfd = sealed_memfd_of("test", std::string(100, 'm'));
    const guint8 text = static_cast<guint8>(BodyKind::text);
    const guint8 bytes = static_cast<guint8>(BodyKind::bytes);
    const struct {
        const char* what;
        guint8 kind;
        std::string_view inside;
        guint64 fd_length;
        int fd;
        // Whether the answer reads, and the same body as a batch of one event.
        bool answer_reads, event_reads;
    } cases[] = {
        {"well formed", text, "", 100, memfd.get(), true, true},
        {"an unknown kind", 9, "", 100, memfd.get(), false, false},
        {"bytes, which no event holds", bytes, "", 100, memfd.get(), true, false},
        {"a memfd shorter than the length", text, "", 101, memfd.get(), false, false},
        {"a body both inside and in a memfd", text, "x", 100, memfd.get(), false, false},
        // A batch names no loan: the same empty body is a batch of one empty event.
        {"a loan without a memfd", text, "", 0, -1, false, true},
    };
    for (const auto& c : cases) {
        GVariant* answer = answer_params(c.kind, c.inside, c.fd_length, 77);
        GVariant* events = events_params(c.kind, c.inside, c.fd_length);
        EXPECT_EQ(read_answer(answer, c.fd).has_value(), c.answer_reads) << c.what;
        EXPECT_EQ(read_events(events, c.fd).has_value(), c.event_reads) << c.what;
        EXPECT_EQ(answer_loan(answer), 77u) << c.what;
        EXPECT_EQ(answer_loan(events), 0u) << c.what;
        g_variant_unref(answer);
        g_variant_unref(events);
    }
    GVariant* other = g_variant_ref_sink(g_variant_new("(t)", guint64{5}));
    EXPECT_EQ(answer_loan(other), 0u);
    EXPECT_EQ(answer_loan(nullptr), 0u);
    g_variant_unref(other);
}

std::string length_of(std::uint64_t length) {
    std::string bytes(record_length_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(length >> (8 * i));
    return bytes;
}

std::string text_of(const Body& body) {
    std::string text(body.length(), '\0');
    EXPECT_TRUE(copy_body(body, text.data()));
    return text;
}

// A record's parts tile its body exactly, inside a message or in a memfd at any offset; any
// other tiling is refused.
TEST(NativeMessages, ARecordsPartsAreReadBackOnlyWhenTheyTileItsBody) {
    const std::string object = R"({"output":null,"exit_code":0})";
    const std::string output = "line one\nline \"two\" \\ \x01\xE2\x82\xAC";
    const std::string record = length_of(object.size()) + object + length_of(6) + "output" +
                               length_of(output.size()) + output + length_of(5) + "error" +
                               length_of(0);
    const std::string prefix = "ahead of the body";
    const UniqueFd memfd = sealed_memfd_of("test", prefix + record + "after it");
    for (const Body& body : {Body{record}, Body{{}, memfd.get(), record.size(), prefix.size()}}) {
        auto read = read_record(body);
        ASSERT_TRUE(read);
        EXPECT_EQ(text_of(read->object), object);
        ASSERT_EQ(read->texts.size(), 2u);
        EXPECT_EQ(read->texts[0].name, "output");
        EXPECT_EQ(text_of(read->texts[0].text), output);
        EXPECT_EQ(read->texts[1].name, "error");
        EXPECT_EQ(text_of(read->texts[1].text), "");
    }
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"a length cut short", record.substr(0, 5)},
        {"an object longer than the body", length_of(1000) + object},
        {"a name without its text", length_of(object.size()) + object + length_of(6) + "output"},
        {"an empty name", length_of(object.size()) + object + length_of(0) + length_of(0)},
        {"a name holding NUL",
         length_of(object.size()) + object + length_of(3) + std::string("a\0b", 3) + length_of(0)},
        {"bytes after the last text", record + "x"},
        {"a text longer than the body", length_of(object.size()) + object + length_of(1) + "t" +
                                            length_of(std::uint64_t{1} << 63)},
    };
    for (const auto& [what, bytes] : refused)
        EXPECT_FALSE(read_record(Body{bytes})) << what;
    EXPECT_TRUE(read_record(Body{length_of(2) + "{}"})) << "a record without texts";
}

} // namespace
} // namespace aerie::channel
