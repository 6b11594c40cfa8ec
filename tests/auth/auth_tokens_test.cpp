/*
 * Checks reading and writing of the stored token record. It covers which JSON texts
 * read_auth_tokens accepts and what it takes from them, which texts it refuses, and that
 * write_auth_tokens emits compact JSON with both members that reads back unchanged.
 */
#include "auth/auth_tokens.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::auth::AuthTokens;
using kestrune::auth::read_auth_tokens;
using kestrune::auth::write_auth_tokens;

TEST(AuthTokensReading, AcceptedShapes) {
    struct Case {
        std::string text;
        AuthTokens expected;
    };
    const Case cases[] = {
        {R"({"accessToken":"a","refreshToken":"r"})", {"a", "r"}},
        {R"({"access_token":"a","refresh_token":"r"})", {"a", "r"}},
        {R"({"refresh_token":"r","accessToken":"a"})", {"a", "r"}},
        {R"({"accessToken":"a"})", {"a", std::nullopt}},
        {R"({"accessToken":"a","refreshToken":null})", {"a", std::nullopt}},
        {R"({"accessToken":"a","expiresAt":17,"AccessToken":5})", {"a", std::nullopt}},
        // Members of skipped values are not the record's fields.
        {R"({"accessToken":"a","extra":{"accessToken":"b","accessToken":"c"}})",
         {"a", std::nullopt}},
        {R"(["a","r"])", {"a", "r"}},
        {R"(["a",null])", {"a", std::nullopt}},
        {" \t\r\n{\"accessToken\":\"a\"} \t\r\n", {"a", std::nullopt}},
        {R"({"accessToken":"\u00e9\n"})", {"\xC3\xA9\n", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto read = read_auth_tokens(c.text);
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(AuthTokensReading, RefusedShapes) {
    // Refused: anything but an object or array, and a missing or non-string access token. Also
    // refused: a refresh token that is neither string nor null, and any member given twice, even
    // under its other spelling or as repeated nulls. Arrays must hold exactly two suitable items,
    // and no text may follow the value.
    const std::string cases[] = {
        "",
        "null",
        R"("a")",
        R"({})",
        R"({"refreshToken":"r"})",
        R"({"accessToken":null})",
        R"({"accessToken":5})",
        R"({"accessToken":"a","refreshToken":5})",
        R"({"accessToken":"a","accessToken":"b"})",
        R"({"accessToken":"a","access_token":"a"})",
        R"({"accessToken":"a","refreshToken":"r","refresh_token":null})",
        R"({"accessToken":"a","refreshToken":null,"refreshToken":null})",
        R"(["a"])",
        R"(["a","r","x"])",
        R"([])",
        R"([5,"r"])",
        R"(["a",5])",
        R"({"accessToken":"a"}x)",
        R"({"accessToken":"a"}{})",
        "{\"accessToken\":\"a\"}\xC2\xA0", // no-break space is not JSON white space
        "\xEF\xBB\xBF{\"accessToken\":\"a\"}",
        std::string("{\"accessToken\":\"a\"}\0junk", 24),
        R"({"accessToken":"a")",
    };
    for (const auto& text : cases)
        EXPECT_FALSE(read_auth_tokens(text).ok()) << text;
}

TEST(AuthTokensWriting, CompactWithBothMembersInOrder) {
    // A missing refresh token is still written, as null. The second case shows quote, backslash
    // and line feed escaped while the UTF-8 bytes stay raw.
    EXPECT_EQ(write_auth_tokens({"a", std::nullopt}), R"({"accessToken":"a","refreshToken":null})");
    EXPECT_EQ(write_auth_tokens({"x\"\\\n\xC3\xA9", "r"}),
              "{\"accessToken\":\"x\\\"\\\\\\n\xC3\xA9\",\"refreshToken\":\"r\"}");
    // The control byte must come back unchanged through a write and a read.
    AuthTokens tokens{"acc\x01", "ref"};
    auto back = read_auth_tokens(write_auth_tokens(tokens));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, tokens);
}

} // namespace
