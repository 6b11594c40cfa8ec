/*
 * Checks read_json, which parses a whole text into one Json value or refuses it with a fixed
 * message, together with scan_json and read_call_payload, which follow the same rules. Only strict
 * JSON with space, tab, CR or LF around it is read; a later duplicate key wins, integers past 64
 * bits become doubles, and underflow reads as zero while overflow is refused. Nesting may reach
 * json_depth_limit levels and no more, and a key visitor is called for every key with its depth,
 * duplicates included. A lone surrogate escape reads as the replacement character, and string
 * content is checked alike at every offset.
 */
#include "framework/core/json_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using aerie::Json;
using aerie::json_depth_limit;
using aerie::read_json;

std::string nested_arrays(std::size_t depth) {
    // Gives depth opening brackets then as many closing ones, e.g. depth 2 gives [[]].
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, ReadsTheWholeTextAsOneValue) {
    const std::pair<std::string, Json> read[] = {
        {"{}", Json::object()},
        {" \t\r\n{\"a\":[1,2.5,\"x\"]} \t\r\n", Json{{"a", {1, 2.5, "x"}}}},
        {"\"\\u0000\"", Json(std::string(1, '\0'))},
        {"null", nullptr},
        {"-0", Json(0)},
        {"[18446744073709551615,18446744073709551616,-9223372036854775808]",
         Json{UINT64_MAX, 18446744073709551616.0, INT64_MIN}},
        {"[-9223372036854775809,1E2,1e-400,0.5]", Json{-9223372036854775808.0, 100.0, 0.0, 0.5}},
        {R"({"a":1,"b":[],"a":{"c":"d"}})", Json{{"a", {{"c", "d"}}}, {"b", Json::array()}}},
    };
    for (const auto& [text, expected] : read) {
        auto value = read_json(text);
        ASSERT_TRUE(value.ok()) << text << ": " << value.error();
        EXPECT_EQ(*value, expected) << text;
    }
}

TEST(JsonReader, AnythingButWhiteSpaceAroundTheValueMakesTheTextUnusable) {
    // A NUL byte anywhere ends nothing: text after it, or a NUL at the very start or end, makes
    // the whole text unusable; a byte-order mark, a non-breaking space and a form feed are not
    // white space either.
    const std::string refused[] = {
        "",
        " ",
        std::string("{\"accessToken\":\"a\"}\0junk", 24),
        std::string("{\"port\":4108}\0garbage", 21),
        std::string("{\"run_id\":\"r1\"}\0", 16),
        std::string("\0{}", 3),
        std::string("{\"a\":\"x\0\"}", 10),
        "\xEF\xBB\xBF{}",
        "{}\xEF\xBB\xBF",
        "{}x",
        "{}{}",
        "{} \xC2\xA0",
        "{} \f",
        "[1,]",
        "{\"a\":1",
        "/* comment */ {}",
        "\"\xFF\"",
        "[1e999]",
        "-1e400",
        "01",
        "[-]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        "tru",
        "nul",
        "[\"a\\x\"]",
        "[\"\\u12G4\"]",
        "\"\\ud83d\\u12\"",
        "\"unclosed",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{1:2}",
    };
    for (const auto& text : refused) {
        auto value = read_json(text);
        ASSERT_FALSE(value.ok()) << text;
        // Every refusal carries the same message, whatever the fault.
        EXPECT_EQ(value.error(), "the text is not valid JSON") << text;
    }
}

TEST(JsonReader, NestingDeeperThanTheLimitIsRefused) {
    // Exactly json_depth_limit levels are read, whether of arrays or of objects.
    EXPECT_TRUE(read_json(nested_arrays(json_depth_limit)).ok());
    std::string objects;
    for (std::size_t i = 0; i < json_depth_limit; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(json_depth_limit, '}');
    EXPECT_TRUE(read_json(objects).ok());

    // An object around limit-deep arrays is one level too many, so objects and arrays count alike.
    const std::string too_deep[] = {nested_arrays(json_depth_limit + 1),
                                    "{\"a\":" + nested_arrays(json_depth_limit) + "}",
                                    nested_arrays(50'000)};
    for (const auto& text : too_deep) {
        auto value = read_json(text);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error(), "the text is nested deeper than 512 levels");
        // scan_json with a default-constructed visitor refuses the same texts.
        EXPECT_FALSE(aerie::scan_json(text, {}));
    }
}

TEST(JsonReader, VisitorSeesEveryKeyWithItsDepth) {
    std::vector<std::pair<std::size_t, std::string>> keys;
    auto record = [&](std::size_t depth, const std::string& key) { keys.emplace_back(depth, key); };
    // Depth counts every object and array: "c" sits in an object inside an array inside the object
    // of "b" inside the outer object, hence 4; the second "a" is reported again at depth 1.
    const std::string text = R"({"a":{"b":[{"c":1}]},"a":2})";
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {1, "a"}, {2, "b"}, {4, "c"}, {1, "a"}};
    ASSERT_TRUE(read_json(text, record).ok());
    EXPECT_EQ(keys, expected);
    keys.clear();
    EXPECT_TRUE(aerie::scan_json(text, record));
    EXPECT_EQ(keys, expected);
    // Trailing text makes scan_json return false.
    EXPECT_FALSE(aerie::scan_json("{\"a\":1}x", record));
}

TEST(JsonReader, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    // A high surrogate not followed by a low one, even by another high one, an escape or an
    // escaped backslash, gives one replacement character and reading goes on; a proper pair gives
    // a single four-byte character.
    const std::pair<std::string, std::string> read[] = {
        {R"("\ud83d")", replacement},
        {R"("\uDE00")", replacement},
        {R"("a\ud83db")", "a" + replacement + "b"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD800\uDC00")", "\xF0\x90\x80\x80"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {R"("\ud83d\ud83d\ude00")", replacement + "\xF0\x9F\x98\x80"},
        {R"("\ude00\ud83d")", replacement + replacement},
        {R"("\ud83d\u0041\ud83d\n")", replacement + "A" + replacement + "\n"},
        {R"("\ud83d\\ude00")", replacement + "\\ude00"},
    };
    for (const auto& [text, expected] : read) {
        auto value = read_json(text);
        ASSERT_TRUE(value.ok()) << text << ": " << value.error();
        EXPECT_EQ(*value, expected) << text;
    }
    // In a key too, and in a call's body as JSON.stringify writes a broken pair.
    std::vector<std::string> keys;
    auto record = [&](std::size_t, const std::string& key) { keys.push_back(key); };
    ASSERT_TRUE(read_json(R"({"\udc00":1})", record).ok());
    EXPECT_EQ(keys, std::vector<std::string>{replacement});
    auto payload = aerie::read_call_payload(
        "fs_write_file", R"({"filePath":"/v/a.md","content":"note \ud83d end"})");
    ASSERT_TRUE(payload.ok()) << payload.error();
    // The lone surrogate in a call's content is replaced, not refused.
    EXPECT_EQ((*payload)["content"], "note " + replacement + " end");
}

// Strings are read in runs of sixteen bytes: whatever stands at any place of a run, or cut
// by its end, is read as it is one at a time.
TEST(JsonReader, AnyCharacterAtAnyPlaceOfALongStringIsReadByTheRules) {
    struct Case {
        std::string written, read; // read empty: refused
    };
    // Each case is tried after 0 to 39 leading a's, with 40 minus that many b's after it, so the
    // string is always long.
    const Case cases[] = {
        {"\\\"", "\""},
        {"\\u00e9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\\ud83d", "\xEF\xBF\xBD"},
        {"\\n", "\n"},
        {"\x7F", "\x7F"},
        {"\x01", ""},
        {"\x1F", ""},
        {"\xFF", ""},
        {"\xC3", ""},
        {"\xE2\x82", ""},
        {"\xED\xA0\x80", ""},
        {"\xC0\x80", ""},
        {"\\x", ""},
        {"\"", ""},
    };
    for (const auto& c : cases)
        for (std::size_t place = 0; place < 40; ++place) {
            const std::string before(place, 'a'), after(40 - place, 'b');
            auto value = read_json("[\"" + before + c.written + after + "\"]");
            // An empty expected text marks a case that must be refused, such as control bytes,
            // malformed UTF-8, an unknown escape and an unescaped quote.
            if (c.read.empty()) {
                EXPECT_FALSE(value.ok()) << c.written << " at " << place;
                continue;
            }
            ASSERT_TRUE(value.ok()) << c.written << " at " << place << ": " << value.error();
            EXPECT_EQ((*value)[0], before + c.read + after) << c.written << " at " << place;
        }
}

TEST(JsonReader, CallPayloadRefusalNamesTheCommand) {
    // An empty body reads as an empty object instead of being refused.
    EXPECT_EQ(*aerie::read_call_payload("fs_read_dir", ""), Json::object());
    // A refusal puts the command's name into the reader's message.
    EXPECT_EQ(
        aerie::read_call_payload("gateway_set_port", std::string("{\"port\":4108}\0x", 15)).error(),
        "the body of the call to gateway_set_port is not valid JSON");
    EXPECT_EQ(
        aerie::read_call_payload("plugin:event|emit", "{\"payload\":" + nested_arrays(50'000) + "}")
            .error(),
        "the body of the call to plugin:event|emit is nested deeper than 512 levels");
}

} // namespace
