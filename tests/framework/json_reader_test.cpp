#include "framework/core/json_reader.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using aerie::Json;
using aerie::json_depth_limit;
using aerie::read_json;

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, ReadsTheWholeTextAsOneValue) {
    const std::pair<std::string, Json> read[] = {
        {"{}", Json::object()},
        {" \t\r\n{\"a\":[1,2.5,\"x\"]} \t\r\n", Json{{"a", {1, 2.5, "x"}}}},
        {"\"\\u0000\"", Json(std::string(1, '\0'))},
        {"null", nullptr},
        {"-0", Json(0)},
    };
    for (const auto& [text, expected] : read) {
        auto value = read_json(text);
        ASSERT_TRUE(value.ok()) << text << ": " << value.error();
        EXPECT_EQ(*value, expected) << text;
    }
}

TEST(JsonReader, AnythingButWhiteSpaceAroundTheValueMakesTheTextUnusable) {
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
    };
    for (const auto& text : refused) {
        auto value = read_json(text);
        ASSERT_FALSE(value.ok()) << text;
        EXPECT_EQ(value.error(), "the text is not valid JSON") << text;
    }
}

TEST(JsonReader, NestingDeeperThanTheLimitIsRefused) {
    EXPECT_TRUE(read_json(nested_arrays(json_depth_limit)).ok());
    std::string objects;
    for (std::size_t i = 0; i < json_depth_limit; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(json_depth_limit, '}');
    EXPECT_TRUE(read_json(objects).ok());

    const std::string too_deep[] = {nested_arrays(json_depth_limit + 1),
                                    "{\"a\":" + nested_arrays(json_depth_limit) + "}",
                                    nested_arrays(50'000)};
    for (const auto& text : too_deep) {
        auto value = read_json(text);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error(), "the text is nested deeper than 512 levels");
        EXPECT_FALSE(aerie::scan_json(text, {}));
    }
}

TEST(JsonReader, VisitorSeesEveryKeyWithItsDepth) {
    std::vector<std::pair<std::size_t, std::string>> keys;
    auto record = [&](std::size_t depth, const std::string& key) { keys.emplace_back(depth, key); };
    const std::string text = R"({"a":{"b":[{"c":1}]},"a":2})";
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {1, "a"}, {2, "b"}, {4, "c"}, {1, "a"}};
    ASSERT_TRUE(read_json(text, record).ok());
    EXPECT_EQ(keys, expected);
    keys.clear();
    EXPECT_TRUE(aerie::scan_json(text, record));
    EXPECT_EQ(keys, expected);
    EXPECT_FALSE(aerie::scan_json("{\"a\":1}x", record));
}

TEST(JsonReader, CallPayloadRefusalNamesTheCommand) {
    EXPECT_EQ(*aerie::read_call_payload("fs_read_dir", ""), Json::object());
    EXPECT_EQ(
        aerie::read_call_payload("gateway_set_port", std::string("{\"port\":4108}\0x", 15)).error(),
        "the body of the call to gateway_set_port is not valid JSON");
    EXPECT_EQ(
        aerie::read_call_payload("plugin:event|emit", "{\"payload\":" + nested_arrays(50'000) + "}")
            .error(),
        "the body of the call to plugin:event|emit is nested deeper than 512 levels");
}

} // namespace
