/*
 * Unit tests for aerie::EventBus, plus the event plugin reached through a TestPage. RecordingHost
 * stands in for the page: the bus calls run_callback once per matching listener, and the host
 * rebuilds the envelope the page would see and keeps it. The bus tests listen, deliver and
 * unlisten directly. The plugin tests go through page.call after allowing the needed permissions
 * on the context. A last test checks the event-name rule.
 */
#include "framework/core/event_bus.hpp"
#include "framework/core/json_reader.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>

namespace {

// The arguments of one run_callback call, kept for the assertions.
struct Delivered {
    std::string webview;
    std::uint64_t document;
    std::uint64_t handler;
    aerie::Json envelope;
};

class RecordingHost final : public aerie::PageHost {
public:
    // The envelope as the page receives it: the head with the payload put in.
    void run_callback(const std::string& webview, std::uint64_t document, std::uint64_t handler,
                      aerie::EventEnvelope envelope) override {
        // The head is parsed, and the payload then goes under "payload": taken as a JSON string
        // when the envelope marks it as text, parsed as JSON otherwise.
        aerie::Json whole = aerie::Json::parse(envelope.head);
        whole["payload"] = envelope.payload_is_text ? aerie::Json(*envelope.payload)
                                                    : aerie::Json::parse(*envelope.payload);
        delivered.push_back({webview, document, handler, std::move(whole)});
    }
    std::vector<Delivered> delivered;
};

TEST(EventBus, EveryListenerOfTheNameGetsThePayloadUntilUnlistened) {
    aerie::EventBus bus;
    auto host = std::make_shared<RecordingHost>();
    bus.attach(host);
    // Handler 7 is given document 41. Handler 8 is given none, and its delivery shows document 0.
    auto first = bus.listen("terminal:data", "main", 7, 41);
    bus.listen("terminal:data", "main", 8);
    bus.listen("fs:vault-changed", "main", 9);

    // Only the two terminal:data listeners receive this, in the order they were registered;
    // handler 9 listens to another name.
    bus.deliver("terminal:data", {{"data", "hi"}});
    ASSERT_EQ(host->delivered.size(), 2u);
    EXPECT_EQ(host->delivered[0].handler, 7u);
    EXPECT_EQ(host->delivered[0].document, 41u);
    EXPECT_EQ(host->delivered[1].document, 0u);
    EXPECT_EQ(host->delivered[0].envelope["event"], "terminal:data");
    // The id the page sees in the envelope is the same id listen returned.
    EXPECT_EQ(host->delivered[0].envelope["id"], first);
    EXPECT_EQ(host->delivered[0].envelope["payload"]["data"], "hi");

    bus.unlisten("terminal:data", first);
    // A null payload still reaches the listener that remains, as JSON null.
    bus.deliver("terminal:data", nullptr);
    ASSERT_EQ(host->delivered.size(), 3u);
    EXPECT_EQ(host->delivered[2].handler, 8u);
    EXPECT_TRUE(host->delivered[2].envelope["payload"].is_null());
}

TEST(EventBus, StringPayloadsArriveAsTheyWereEmitted) {
    aerie::EventBus bus;
    auto host = std::make_shared<RecordingHost>();
    bus.attach(host);
    bus.listen("probe", "main", 1);
    bus.listen("probe", "main", 2);
    // The cases cover the empty string, escaped quote and backslash, a UTF-8 character and a
    // newline, and each must come back unchanged.
    for (const std::string payload :
         {"", "plain text", "quote \" and \\ back", "caf\xC3\xA9", "line\nfeed"}) {
        // The record is cleared each round, so the count checks only this payload's deliveries.
        host->delivered.clear();
        bus.deliver("probe", aerie::OrderedJson(payload));
        ASSERT_EQ(host->delivered.size(), 2u);
        for (const auto& delivered : host->delivered)
            EXPECT_EQ(delivered.envelope["payload"], payload);
    }
}

TEST(EventBus, ListenAndUnlistenThroughTheEventPlugin) {
    auto context = kestrune::testing::TestPage::default_context();
    context.access.allow("plugin:event|listen");
    context.access.allow("plugin:event|unlisten");
    kestrune::testing::TestPage page([](aerie::Builder&) {}, context);
    auto host = std::make_shared<RecordingHost>();
    page.app().events().attach(host);

    // The value returned by listen is the event id that unlisten takes below.
    auto id = page.call("plugin:event|listen", aerie::Json{{"event", "gateway:key-changed"},
                                                           {"target", {{"kind", "Any"}}},
                                                           {"handler", 3}});
    ASSERT_TRUE(id.ok) << id.value;
    page.app().events().deliver("gateway:key-changed", nullptr);
    EXPECT_EQ(host->delivered.size(), 1u);

    // A name containing a space is refused by the plugin.
    auto bad = page.call("plugin:event|listen", aerie::Json{{"event", "bad name"}, {"handler", 1}});
    EXPECT_FALSE(bad.ok);

    EXPECT_TRUE(page.call("plugin:event|unlisten",
                          aerie::Json{{"event", "gateway:key-changed"}, {"eventId", id.value}})
                    .ok);
    page.app().events().deliver("gateway:key-changed", nullptr);
    // The count stays at one, so the unlisten took effect.
    EXPECT_EQ(host->delivered.size(), 1u);
}

TEST(EventBus, EmitCarriesAPayloadAsDeepAsTheChannelTakes) {
    auto context = kestrune::testing::TestPage::default_context();
    context.access.allow("plugin:event|emit");
    kestrune::testing::TestPage page([](aerie::Builder&) {}, context);
    // The payload is nested one level below aerie::json_depth_limit, and the request object around
    // it is one level more. With depth 3 the payload is "[[[]]]".
    const std::size_t depth = aerie::json_depth_limit - 1;
    auto emitted = page.call_text("plugin:event|emit", R"({"event":"deep","payload":)" +
                                                           std::string(depth, '[') +
                                                           std::string(depth, ']') + "}");
    ASSERT_TRUE(emitted.ok) << emitted.value;
    ASSERT_EQ(page.events().events_named("deep").size(), 1u);
    // The payload text holds exactly the depth's brackets twice, so nothing was added or cut.
    EXPECT_EQ(page.events().events_named("deep")[0].payload_text.size(), 2 * depth);
}

// The two valid names use letters, digits and the four marks "-", ":", "/" and "_". The empty
// name, a space and a dot are refused.
TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
    EXPECT_TRUE(aerie::is_valid_event_name("kragent-run-complete"));
    EXPECT_TRUE(aerie::is_valid_event_name("fs:vault-changed/x_y"));
    EXPECT_FALSE(aerie::is_valid_event_name(""));
    EXPECT_FALSE(aerie::is_valid_event_name("a b"));
    EXPECT_FALSE(aerie::is_valid_event_name("a.b"));
}

} // namespace
