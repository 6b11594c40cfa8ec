/*
 * Checks EventStreamReader, which turns event-stream bytes into the data of each complete event.
 * read_stream gives one reader the whole stream through feed, in pieces cut at the given
 * positions, and calls finish only if every feed succeeded. The first failure stops feeding and is
 * kept beside the events read before it. The tests compare reads of the whole stream with reads
 * cut at every position and with byte-by-byte feeding. They also check that invalid UTF-8 fails
 * only after the events before it, and that an event, line or comment longer than the limit fails.
 */
#include "kragent/event_stream_reader.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kestrune::kragent::EventStreamReader;
using Events = std::vector<std::string>;

// The events given before any failure, and the failure text, which stays empty when feed and
// finish both succeed.
struct ReadResult {
    Events events;
    std::string failure;
};

// Feeds the stream in pieces cut at `cuts` (positions in the stream) and then ends it.
ReadResult read_stream(const std::string& stream, const std::vector<std::size_t>& cuts = {},
                       std::size_t limit = EventStreamReader::default_event_limit) {
    // One reader serves every piece: the cut tests expect a partial line, a lone CR or a partial
    // UTF-8 sequence to carry from one feed into the next.
    EventStreamReader reader(limit);
    std::deque<std::string> events;
    ReadResult result;
    std::size_t from = 0;
    // Feeds the bytes from the previous cut up to `to`. Cuts are meant to be ascending. For "abcd"
    // with cuts {1}, it feeds "a" and then "bcd".
    auto feed_to = [&](std::size_t to) {
        auto fed = reader.feed(std::string_view(stream).substr(from, to - from), events);
        from = to;
        if (!fed)
            result.failure = fed.error();
        return fed.ok();
    };
    // Once a feed fails, later pieces and finish are skipped, so the failure kept is the first
    // one.
    bool ok = true;
    for (std::size_t cut : cuts)
        if (ok)
            ok = feed_to(cut);
    if (ok)
        ok = feed_to(stream.size());
    if (ok) {
        auto finished = reader.finish();
        if (!finished)
            result.failure = finished.error();
    }
    // Events queued before a failure are kept, so tests can check what came before it.
    result.events.assign(events.begin(), events.end());
    return result;
}

TEST(EventStreamReader, ReadsTheDataOfEachEventByTheEventStreamRules) {
    struct Case {
        const char* name;
        std::string stream;
        Events expected;
    };
    // Worked cases: in "data: b\r\r\n" the CR ends the data line and the CRLF is the blank line
    // that ends the event. "data\ndata\n\n" is two empty data lines joined by a line feed, giving
    // "\n". A second byte-order mark makes the line start with something other than the field
    // name, so no event is given.
    const Case cases[] = {
        {"one space after the colon is dropped", "data: [DONE]\n\n", {"[DONE]"}},
        {"a second space is kept", "data:  x\n\n", {" x"}},
        {"no space", "data:x\n\n", {"x"}},
        {"data lines joined with line feeds", "data: {\ndata: }\n\n", {"{\n}"}},
        {"CRLF line ends", "data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n", {"a\nb", "c"}},
        {"CR line ends", "data: a\rdata: b\r\rdata: c\r\r", {"a\nb", "c"}},
        {"mixed line ends", "data: a\r\n\ndata: b\r\r\n", {"a", "b"}},
        {"byte-order mark at the start",
         "\xEF\xBB\xBF"
         "data: a\n\n",
         {"a"}},
        {"a second byte-order mark is data",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "data: a\n\n",
         {}},
        {"comments and other fields ignored",
         ": keep-alive\nevent: delta\nid: 7\nretry: 100\ndata: a\nfoo: bar\n\n",
         {"a"}},
        {"an event without data is not given", "event: ping\n\n\n\ndata: a\n\n", {"a"}},
        {"a field name alone is an empty value", "data\ndata\n\n", {"\n"}},
        {"empty data is an event", "data:\n\n", {""}},
        {"a field name must match exactly", "Data: a\ndata : b\n\n", {}},
        {"colons after the first are part of the value", "data: a: b\n\n", {"a: b"}},
        {"an unfinished event at the end is dropped", "data: a\n\ndata: b\n", {"a"}},
        {"multi-byte text",
         "data: h\xC3\xA9llo \xF0\x9F\x98\x80\n\n",
         {"h\xC3\xA9llo \xF0\x9F\x98\x80"}},
    };
    // Each case is read whole first, then cut once at every inner position, and every read must
    // give the same events and no failure.
    for (const auto& c : cases) {
        auto whole = read_stream(c.stream);
        EXPECT_EQ(whole.events, c.expected) << c.name;
        EXPECT_EQ(whole.failure, "") << c.name;
        // The same stream cut into two chunks at every position reads the same, including
        // cuts between CR and LF, inside the byte-order mark and inside a UTF-8 sequence.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            auto split = read_stream(c.stream, {cut});
            EXPECT_EQ(split.events, c.expected) << c.name << ", cut at " << cut;
            EXPECT_EQ(split.failure, "") << c.name << ", cut at " << cut;
        }
    }
}

// A cut after every byte makes each partial state arrive one byte at a time: the byte-order mark,
// a comment, CR before LF, a two-line event and a multi-byte value.
TEST(EventStreamReader, ByteByByteFeedingGivesTheSameEvents) {
    std::string stream =
        "\xEF\xBB\xBF: hi\r\ndata: {\"event\":\r\ndata: 1}\r\n\r\ndata: \xE2\x82\xAC\r\r";
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < stream.size(); ++i)
        cuts.push_back(i);
    auto result = read_stream(stream, cuts);
    EXPECT_EQ(result.events, (Events{"{\"event\":\n1}", "\xE2\x82\xAC"}));
    EXPECT_EQ(result.failure, "");
}

// Each stream has one valid event and then an invalid sequence in the second event's data, so "a"
// must be given before the fixed failure text.
TEST(EventStreamReader, InvalidUtf8FailsAfterTheEventsBeforeIt) {
    const std::string invalid_streams[] = {
        "data: a\n\ndata: \xFF\n\n", "data: a\n\ndata: \xC3(\n\n",
        "data: a\n\ndata: \xED\xA0\x80\n\n", // a surrogate
    };
    for (const auto& stream : invalid_streams) {
        auto result = read_stream(stream);
        EXPECT_EQ(result.events, Events{"a"}) << stream;
        EXPECT_EQ(result.failure, "Event stream is not valid UTF-8") << stream;
    }
    // A sequence cut off by the end of the stream is invalid too.
    auto cut = read_stream("data: a\n\n\xE2\x82");
    EXPECT_EQ(cut.events, Events{"a"});
    EXPECT_EQ(cut.failure, "Event stream is not valid UTF-8");
}

TEST(EventStreamReader, AnEventBeyondTheLimitFails) {
    // "data: " plus 100 bytes is a 106-byte line with no line end, beyond the 64-byte limit.
    auto line = read_stream("data: " + std::string(100, 'x'), {}, 64);
    EXPECT_NE(line.failure, "");
    auto lines =
        read_stream(std::string("data: 0123456789\n").append(std::string(200, 'x')), {}, 64);
    EXPECT_NE(lines.failure, "");
    // Each event here is 18 bytes with its blank line, well under 64, so both are given.
    auto within = read_stream("data: 0123456789\n\ndata: 0123456789\n\n", {}, 64);
    EXPECT_EQ(within.failure, "");
    EXPECT_EQ(within.events.size(), 2u);

    // The limit holds however the stream is cut: also for an event or a line that arrives
    // whole in one piece, after the events before it.
    const std::string stream = "data: a\n\ndata: " + std::string(40, 'x') +
                               "\ndata: " + std::string(40, 'y') +
                               "\n\n: " + std::string(100, 'z') + "\n";
    // The second event is two lines of 47 bytes each ("data: ", 40 letters and a line feed).
    // Neither line passes 64 but the event does, so the limit counts the whole event. Cut 9 falls
    // right after the first event and cut 60 inside the second.
    for (const auto& cuts : {std::vector<std::size_t>{}, std::vector<std::size_t>{9, 60}}) {
        auto large = read_stream(stream, cuts, 64);
        EXPECT_EQ(large.events, Events{"a"});
        EXPECT_EQ(large.failure, "Event stream has an event larger than 64 bytes");
    }
    // A comment line counts toward the limit too, so it fails before the valid event after it is
    // reached.
    auto long_comment = read_stream(": " + std::string(100, 'z') + "\n\ndata: a\n\n", {}, 64);
    EXPECT_EQ(long_comment.failure, "Event stream has an event larger than 64 bytes");
}

} // namespace
