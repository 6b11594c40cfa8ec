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

GVariant* event_params(guint8 kind, std::string_view inside, guint64 fd_length, guint64 loan) {
    return g_variant_ref_sink(g_variant_new(
        "(ttsy@aytt)", guint64{1}, guint64{2}, "{}", kind,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inside.data(), inside.size(), 1), fd_length,
        loan));
}

// The extension gives a segment back even for a message it cannot use: only the loan is needed.
TEST(NativeMessages, AnAnswerOrEventThatCannotBeReadStillNamesItsLoan) {
    const UniqueFd memfd = sealed_memfd_of("test", std::string(100, 'm'));
    const guint8 text = static_cast<guint8>(BodyKind::text);
    const guint8 bytes = static_cast<guint8>(BodyKind::bytes);
    const struct {
        const char* what;
        guint8 kind;
        std::string_view inside;
        guint64 fd_length;
        int fd;
        bool answer_reads, event_reads;
    } cases[] = {
        {"well formed", text, "", 100, memfd.get(), true, true},
        {"an unknown kind", 9, "", 100, memfd.get(), false, false},
        {"bytes, which no event holds", bytes, "", 100, memfd.get(), true, false},
        {"a memfd shorter than the length", text, "", 101, memfd.get(), false, false},
        {"a body both inside and in a memfd", text, "x", 100, memfd.get(), false, false},
        {"a loan without a memfd", text, "", 0, -1, false, false},
    };
    for (const auto& c : cases) {
        GVariant* answer = answer_params(c.kind, c.inside, c.fd_length, 77);
        GVariant* event = event_params(c.kind, c.inside, c.fd_length, 78);
        EXPECT_EQ(read_answer(answer, c.fd).has_value(), c.answer_reads) << c.what;
        EXPECT_EQ(read_event(event, c.fd).has_value(), c.event_reads) << c.what;
        EXPECT_EQ(answer_loan(answer), 77u) << c.what;
        EXPECT_EQ(event_loan(event), 78u) << c.what;
        EXPECT_EQ(event_loan(answer), 0u) << c.what;
        EXPECT_EQ(answer_loan(event), 0u) << c.what;
        g_variant_unref(answer);
        g_variant_unref(event);
    }
    GVariant* other = g_variant_ref_sink(g_variant_new("(t)", guint64{5}));
    EXPECT_EQ(answer_loan(other), 0u);
    EXPECT_EQ(event_loan(other), 0u);
    EXPECT_EQ(answer_loan(nullptr), 0u);
    g_variant_unref(other);
}

} // namespace
} // namespace aerie::channel
