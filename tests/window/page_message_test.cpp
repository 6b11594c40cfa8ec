/*
 * Checks how bodies bound for a page borrow SegmentPool segments and when those segments come
 * back. A body dropped unsent returns its segment, and so does an event that cannot be delivered
 * or a body whose writer fails. A sent answer keeps its segment until the page gives back the loan
 * id. An event batch keeps its segment until the host's own Loan is reset. It also checks that
 * record_writer output reads back through channel::read_record, and the rule for sending text that
 * is not valid UTF-8.
 */
#include "framework/gtk/main_thread_queue.hpp"
#include "framework/gtk/page_message.hpp"
#include "framework/gtk/webview_page_host.hpp"
#include "framework/gtk/window_registry.hpp"
#include "framework/webext/native_messages.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// Answers and events share the rule: valid text goes as it is, other text as JSON with U+FFFD.
TEST(PageMessage, OnlyTextThatIsNotValidUtf8GoesAsJson) {
    // Empty text, and bytes that only look odd such as a UTF-8 byte order mark, are valid and give
    // no JSON.
    for (const std::string valid : {"", "plain", "caf\xC3\xA9 \"quoted\"\n", "\xEF\xBB\xBF"})
        EXPECT_FALSE(json_of_invalid_text(valid)) << valid;
    // The bad byte becomes U+FFFD, written as its three UTF-8 bytes, and the whole text is wrapped
    // in JSON quotes.
    EXPECT_EQ(json_of_invalid_text("a\xFF"
                                   "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // A lead byte cut off at the end counts as invalid too.
    EXPECT_EQ(json_of_invalid_text("cut \xC3"), "\"cut \xEF\xBF\xBD\"");
    // Quotes inside the text are escaped once it becomes JSON.
    EXPECT_EQ(json_of_invalid_text("\"\xFE\""), "\"\\\"\xEF\xBF\xBD\\\"\"");
}

// A writer of the given length that fills every piece it is asked for with 'w' and always
// succeeds.
BodyWriter filler(std::size_t length) {
    return {length,
            [](std::size_t, std::span<char> into) {
                std::memset(into.data(), 'w', into.size());
                return true;
            },
            {}};
}

// A pool that lends two 4 MiB bodies at most: bodies that kept theirs would stop it lending.
SegmentPool::Limits two_bodies() {
    // Two 4 MiB bodies fill the 8 MiB lending limit.
    return {.lent_bytes = 8 * mib, .free_bytes = 8 * mib, .idle = std::chrono::seconds(30)};
}

TEST(PageMessage, ABodyDroppedUnsentGivesItsSegmentBack) {
    SegmentPool pool(two_bodies());
    const BodyDestination page{pool, pool.borrower("main")};
    const std::string text(4 * mib, 't');
    // Each round's body is destroyed at the end of its iteration. Lent bytes stay at 4 MiB rather
    // than climbing past the limit, which shows the previous body's segment came back. Even rounds
    // use filler; odd rounds copy text.
    for (int round = 0; round < 6; ++round) {
        OutgoingBody body =
            round % 2 ? outgoing_body(page, text) : *written_body(page, filler(4 * mib));
        EXPECT_NE(body.loan.id(), 0u) << "round " << round << " has a segment";
        EXPECT_EQ(pool.lent_bytes(), 4 * mib);
    }
    EXPECT_EQ(pool.lent_bytes(), 0u);
}

// The loan a message carries, its last parameter.
std::uint64_t loan_in(WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    // g_variant_get_child_value returns a new reference, hence the unref below.
    GVariant* last = g_variant_get_child_value(params, g_variant_n_children(params) - 1);
    const std::uint64_t loan = g_variant_get_uint64(last);
    g_variant_unref(last);
    return loan;
}

TEST(PageMessage, ABodySentStaysLentUntilThePageGivesItsLoanBack) {
    SegmentPool pool(two_bodies());
    const BodyDestination page{pool, pool.borrower("main")};
    OutgoingBody body = outgoing_body(page, std::string(2 * mib, 'a'));
    const std::uint64_t loan = body.loan.id();
    // The body is moved into the message, and ref_sink takes over the message's floating
    // reference.
    WebKitUserMessage* message =
        g_object_ref_sink(answer_message(true, channel::BodyKind::text, std::move(body)));
    EXPECT_EQ(loan_in(message), loan);
    g_object_unref(message);
    // Destroying the message does not end the loan: only a give_back naming this borrower and loan
    // id does.
    EXPECT_EQ(pool.lent_bytes(), 2 * mib) << "the page has the body now";
    pool.give_back("main", loan);
    EXPECT_EQ(pool.lent_bytes(), 0u);
}

// A batch of events names no loan: its payloads' segment stays lent to the host's own loan,
// which ends once the page has answered the batch.
TEST(PageMessage, ABatchOfEventsKeepsItsSegmentUntilItsLoanEnds) {
    SegmentPool pool(two_bodies());
    const BodyDestination page{pool, pool.borrower("main")};
    const std::string first(mib, 'a'), second(mib, 'b');
    const std::vector<std::string_view> parts{first, second};
    OutgoingBody payloads = gathered_body(page, parts);
    ASSERT_NE(payloads.loan.id(), 0u);
    std::vector<EventOutbox::Sent> events;
    // Event ids are 1 and 2, taken from the vector's size before each push.
    for (const auto& part : parts)
        events.push_back(
            {events.size() + 1,
             true,
             {1, 2, "{}", std::make_shared<const std::string>(part), channel::BodyKind::text}});
    WebKitUserMessage* message = g_object_ref_sink(events_message(events, payloads));
    GVariant* params = webkit_user_message_get_parameters(message);
    EXPECT_TRUE(g_variant_is_of_type(params, G_VARIANT_TYPE(channel::events_format)));
    // In an events message the last parameter holds the payloads' total length (2 MiB), not a loan
    // id.
    EXPECT_EQ(loan_in(message), 2 * mib) << "the last parameter is the payloads' length";
    g_object_unref(message);
    EXPECT_EQ(pool.lent_bytes(), 2 * mib);
    // Replacing the host's Loan with an empty one ends it, and both payloads' 2 MiB come back.
    payloads.loan = SegmentPool::Loan();
    EXPECT_EQ(pool.lent_bytes(), 0u);
}

// The record body the host writes is the one the extension reads, in whatever pieces it is
// written.
TEST(PageMessage, ARecordsBodyIsItsObjectAndItsTextsAsTheExtensionReadsThem) {
    // 3 MiB plus 17 bytes, so the text ends off any round boundary.
    const std::string big(3 * mib + 17, 'b');
    const BodyWriter output{big.size(),
                            [&](std::size_t at, std::span<char> into) {
                                std::memcpy(into.data(), big.data() + at, into.size());
                                return true;
                            },
                            {}};
    const BodyWriter error{3,
                           [](std::size_t at, std::span<char> into) {
                               // Pointer arithmetic picks the part of "e\n!" that starts at the
                               // asked offset.
                               std::memcpy(into.data(), "e\n!" + at, into.size());
                               return true;
                           },
                           {}};
    auto members = std::make_shared<const std::vector<TextMember>>(
        std::vector<TextMember>{{"output", output}, {"error", error}});
    const BodyWriter writer = record_writer(R"({"output":null,"error":null,"code":1})", members);
    std::string whole(writer.length, '\0');
    writer.write(0, whole);
    std::string pieces(writer.length, '\0');
    // 4093-byte pieces straddle the boundaries between length prefixes, names and texts; the last
    // piece is shorter. Piecewise writing must match the single write.
    for (std::size_t at = 0; at < pieces.size(); at += 4093)
        writer.write(
            at, std::span(pieces).subspan(at, std::min<std::size_t>(4093, pieces.size() - at)));
    EXPECT_EQ(pieces, whole);

    auto read = channel::read_record(channel::Body{whole});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->object.in_message, R"({"output":null,"error":null,"code":1})");
    ASSERT_EQ(read->texts.size(), 2u);
    EXPECT_EQ(read->texts[0].name, "output");
    EXPECT_EQ(read->texts[0].text.in_message, big);
    EXPECT_EQ(read->texts[1].name, "error");
    EXPECT_EQ(read->texts[1].text.in_message, "e\n!");
}

void run_main_loop_until_idle() {
    // Non-blocking iterations until no source was dispatched, so any queued delivery has been
    // attempted.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// An event the host cannot deliver: its view is gone, or shows a page of another origin.
TEST(PageMessage, AnEventThatCannotBeDeliveredGivesItsSegmentBack) {
    // Fails here when no display is available, since WebKit views need one.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    SegmentPool pool(two_bodies());
    MainThreadQueue main_thread;
    WindowRegistry windows;
    auto host = std::make_shared<WebviewPageHost>(windows, main_thread, pool);
    // The view shows a data: URI, a page of another origin than the application's.
    auto* foreign = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    webkit_web_view_load_uri(foreign, "data:text/html,<title>elsewhere</title>");
    // "gone" is never registered, so run_callback finds no view for it.
    windows.add("foreign", nullptr, foreign);
    const auto payload = std::make_shared<const std::string>(4 * mib, 'e');
    // Three rounds of a 4 MiB payload to each view: any segment left lent would show up in
    // lent_bytes after that event.
    for (int round = 0; round < 3; ++round)
        for (const char* view : {"gone", "foreign"}) {
            host->run_callback(view, 1, 2, EventEnvelope{"{}", payload, true, {}});
            // Delivery goes through the main loop, so it must run dry before the pool is checked.
            run_main_loop_until_idle();
            EXPECT_EQ(pool.lent_bytes(), 0u) << view << " in round " << round;
        }
    g_object_unref(foreign);
}

// A body whose writer fails part of the way is not sent at all, and the segment it was being
// written into is free again for the next body.
TEST(PageMessage, ABodyThatCannotBeWrittenWholeIsNotSent) {
    SegmentPool pool(two_bodies());
    const BodyDestination destination{pool, pool.borrower("main")};
    std::size_t written = 0;
    // Records how far the last asked-for piece reached, and fails every piece from offset 1 MiB
    // on.
    const BodyWriter failing{3 * mib,
                             [&](std::size_t offset, std::span<char> into) {
                                 written = offset + into.size();
                                 return offset < mib;
                             },
                             {}};
    EXPECT_FALSE(written_body(destination, failing).has_value());
    // Pieces are 1 MiB: the one at 0 succeeds, the one at 1 MiB fails, and writing ends with 2 MiB
    // reached.
    EXPECT_EQ(written, 2 * mib) << "writing stops at the first piece that fails";
    EXPECT_EQ(pool.lent_bytes(), 0u);
    // The 3 MiB body took a 4 MiB segment, which is kept free rather than dropped.
    EXPECT_EQ(pool.free_bytes(), 4 * mib);

    // A writer failing on its first piece also yields no body.
    const BodyWriter small{10, [](std::size_t, std::span<char>) { return false; }, {}};
    EXPECT_FALSE(written_body(destination, small).has_value());
    const BodyWriter whole{3 * mib,
                           [](std::size_t, std::span<char> into) {
                               std::fill(into.begin(), into.end(), 'w');
                               return true;
                           },
                           {}};
    auto body = written_body(destination, whole);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->fd_length, 3 * mib);
    // The free 4 MiB segment is reused. Lent bytes count the whole segment, not the 3 MiB body.
    EXPECT_EQ(pool.free_bytes(), 0u) << "the same segment carries it";
    EXPECT_EQ(pool.lent_bytes(), 4 * mib);
}

} // namespace
} // namespace aerie::gtk
