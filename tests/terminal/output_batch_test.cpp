/*
 * Tests OutputBatch and flush_output. Appended chunks become `terminal:data` events carrying UTF-8
 * text: a character cut off at the end of a flush is held for the next one, and invalid bytes
 * become U+FFFD. Each case uses a fresh page and batch and compares the events' data with the
 * texts expected per step. Other tests cover the size at which a batch becomes due and the empty
 * flush.
 */
#include "terminal/output_batch.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>

namespace kestrune::testing {
namespace {

using terminal::OutputBatch;

// Each step appends its chunks (as if they came within 4 ms of each other) and then flushes.
struct Step {
    std::vector<std::string> chunks;
    // std::nullopt means that step's flush sends no event.
    std::optional<std::string> emitted;
};

struct BatchCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(OutputBatching, FlushesCompleteTextAndCarriesACutOffCharacter) {
    // UTF-8 encodings of the named characters; `replacement` is U+FFFD.
    const std::string euro = "\xE2\x82\xAC", pound = "\xC2\xA3", smile = "\xF0\x9F\x98\x80";
    const std::string replacement = "\xEF\xBF\xBD";
    // Adjacent literals such as `"\xAC" "cd"` stop the hex escape from taking the letters that
    // follow as more hex digits.
    const BatchCase cases[] = {
        {"plain text", {{{"abc"}, "abc"}}},
        {"two-byte character split across chunks", {{{"a\xC2", "\xA3"}, "a" + pound}}},
        {"three-byte character split across chunks", {{{"\xE2", "\x82\xAC!"}, euro + "!"}}},
        {"four-byte character split three ways", {{{"\xF0\x9F", "\x98", "\x80"}, smile}}},
        {"character split across a flush",
         {{{"ab\xE2\x82"}, "ab"},
          {{"\xAC"
            "cd"},
           euro + "cd"}}},
        {"only the start of a character", {{{"\xF0\x9F"}, std::nullopt}, {{"\x98\x80"}, smile}}},
        {"invalid byte",
         {{{"a\xFF"
            "b"},
           "a" + replacement + "b"}}},
        {"invalid byte and a cut-off character",
         {{{"\xFF"
            "a\xE2\x82"},
           replacement + "a" + replacement},
          {{"x"}, "x"}}},
        {"bytes that cannot continue a character",
         {{{"\xE2\x28\xA1"}, replacement + "(" + replacement}}},
    };
    for (const auto& c : cases) {
        TestPage page;
        OutputBatch batch;
        std::vector<std::string> expected;
        for (const auto& step : c.steps) {
            for (const auto& chunk : step.chunks)
                batch.append(chunk);
            // Every step flushes, but only steps with an emitted text add to `expected`.
            terminal::flush_output(batch, "session-3", aerie::EventFlow(page.handle()));
            if (step.emitted)
                expected.push_back(*step.emitted);
        }
        std::vector<std::string> emitted;
        for (const auto& event : page.events().events_named("terminal:data")) {
            EXPECT_EQ(event.payload["sessionId"], "session-3") << c.name;
            // The raw payload text is checked too, so `sessionId` must be written before `data`.
            EXPECT_TRUE(event.payload_text.starts_with(R"({"sessionId":"session-3","data":)"))
                << event.payload_text;
            emitted.push_back(event.payload["data"].get<std::string>());
        }
        EXPECT_EQ(emitted, expected) << c.name;
        // Every case ends with nothing carried, even the one that first flushed only the start of
        // a character.
        EXPECT_TRUE(batch.empty()) << c.name;
    }
}

// 16384 + 16383 = 32767 bytes is not due; one more byte reaches 32768, and append returns true.
TEST(OutputBatching, IsDueFromThirtyTwoKibibytesOn) {
    OutputBatch batch;
    EXPECT_FALSE(batch.append(std::string(16384, 'a')));
    EXPECT_FALSE(batch.append(std::string(16383, 'b')));
    EXPECT_TRUE(batch.append(std::string(1, 'c')));

    // A due batch goes out whole, and the batch is ready for more.
    auto text = batch.take_text();
    EXPECT_EQ(text.size(), 32768u);
    EXPECT_TRUE(batch.empty());
    EXPECT_FALSE(batch.append(std::string(100, 'd')));
}

// Flushing an empty batch sends no event at all, not even one with empty data.
TEST(OutputBatching, AnEmptyBatchEmitsNothing) {
    TestPage page;
    OutputBatch batch;
    terminal::flush_output(batch, "session-0", aerie::EventFlow(page.handle()));
    EXPECT_TRUE(page.events().events_named("terminal:data").empty());
}

} // namespace
} // namespace kestrune::testing
