/*
 * Checks the readers that take a typed value out of a command invocation's payload by key and, on
 * failure, build an error naming the key and the command. call_of wraps a command name and payload
 * into an invocation with every other field left empty. invalid builds the exact message a reader
 * should give. Cases cover missing keys, bytes and array payloads, the ranges of u16, u32 and u64,
 * and how optional text treats missing, null and wrongly typed values.
 */
#include "framework/core/argument_readers.hpp"

#include <gtest/gtest.h>

namespace {

aerie::CommandInvocation call_of(std::string command, aerie::InvokePayload payload) {
    // Only the command name and the payload are set; the rest of the message and the resolver stay
    // default.
    return {aerie::InvokeMessage{{}, {}, std::move(command), std::move(payload), {}}, {}};
}

std::string invalid(const std::string& key, const std::string& command, const std::string& why) {
    // The reason is always prefixed by the key and the command, as in "invalid args `cols` for
    // command `terminal_resize`: ...".
    return "invalid args `" + key + "` for command `" + command + "`: " + why;
}

TEST(ArgumentReaders, MissingRequiredKeyNamesKeyAndCommand) {
    auto call = call_of("fs_read_dir", aerie::Json::object());
    auto dir = aerie::parse_string_arg(call, "dirPath");
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error(), invalid("dirPath", "fs_read_dir",
                                   "command fs_read_dir missing required key dirPath"));
}

// A bytes payload fails even for an optional reader, so a key is never taken as absent just
// because the payload has no keys.
TEST(ArgumentReaders, BytesPayloadFailsEvenForOptionalKeys) {
    auto call = call_of("fs_read_file", aerie::Bytes{1, 2, 3});
    std::string why = "command fs_read_file expected a value for key encoding but the IPC call "
                      "used a bytes payload";
    EXPECT_EQ(aerie::parse_optional_arg(call, "encoding").error(),
              invalid("encoding", "fs_read_file", why));
}

TEST(ArgumentReaders, UnsignedSixteenBitValues) {
    struct Case {
        aerie::Json cols;
        bool accepted;
        std::string reason;
    };
    // 0 and 65535 are the ends of the u16 range and pass. 80.0 is refused as a float although it
    // is whole, while -1 and 65536 are refused as values out of range.
    const Case cases[] = {
        {0, true, ""},
        {80, true, ""},
        {65535, true, ""},
        {80.0, false, "invalid type: floating point `80.0`, expected u16"},
        {"80", false, "invalid type: string \"80\", expected u16"},
        {-1, false, "invalid value: integer `-1`, expected u16"},
        {65536, false, "invalid value: integer `65536`, expected u16"},
        {nullptr, false, "invalid type: null, expected u16"},
    };
    for (const auto& c : cases) {
        auto call = call_of("terminal_resize", aerie::Json{{"cols", c.cols}});
        auto cols = aerie::parse_u16_arg(call, "cols");
        EXPECT_EQ(cols.ok(), c.accepted) << c.cols;
        if (c.accepted)
            EXPECT_EQ(*cols, c.cols.get<std::uint16_t>());
        else
            EXPECT_EQ(cols.error(), invalid("cols", "terminal_resize", c.reason));
    }
}

TEST(ArgumentReaders, UnsignedThirtyTwoBitRange) {
    auto ok = call_of("ports_stop", aerie::Json{{"pid", 4294967295u}});
    // 4294967295 is the largest u32; one more is refused.
    EXPECT_EQ(*aerie::parse_u32_arg(ok, "pid"), 4294967295u);
    auto big = call_of("ports_stop", aerie::Json{{"pid", 4294967296u}});
    EXPECT_FALSE(aerie::parse_u32_arg(big, "pid").ok());
}

TEST(ArgumentReaders, OptionalTextIsNoneWhenMissingOrNull) {
    auto absent = call_of("auth_set_tokens", aerie::Json{{"accessToken", "a"}});
    auto null = call_of("auth_set_tokens", aerie::Json{{"refreshToken", nullptr}});
    auto number = call_of("auth_set_tokens", aerie::Json{{"refreshToken", 5}});
    EXPECT_EQ(*aerie::parse_optional_arg(absent, "refreshToken"), std::nullopt);
    // Missing and null both read as none, but a number is an error, not none.
    EXPECT_EQ(*aerie::parse_optional_arg(null, "refreshToken"), std::nullopt);
    EXPECT_EQ(
        aerie::parse_optional_arg(number, "refreshToken").error(),
        invalid("refreshToken", "auth_set_tokens", "invalid type: integer `5`, expected a string"));
}

TEST(ArgumentReaders, RequiredTextRejectsNullAndOtherTypes) {
    // Unlike the optional reader, the required one refuses null as well as other types.
    for (aerie::Json value : {aerie::Json(nullptr), aerie::Json(3), aerie::Json::array()}) {
        auto call = call_of("fs_read_dir", aerie::Json{{"dirPath", value}});
        EXPECT_FALSE(aerie::parse_string_arg(call, "dirPath").ok()) << value;
    }
}

TEST(ArgumentReaders, ArrayPayloadHasNoKeys) {
    // An array payload has no keys, so the reader reports the key as missing.
    auto call = call_of("fs_move_item", aerie::Json::array({"a", "b"}));
    EXPECT_EQ(
        aerie::parse_string_arg(call, "srcPath").error(),
        invalid("srcPath", "fs_move_item", "command fs_move_item missing required key srcPath"));
}

TEST(ArgumentReaders, OptionalUnsignedIntegerFitsSixtyFourBits) {
    auto call = call_of("fs_search_vault_files",
                        aerie::Json{{"limit", 18446744073709551615ull}, {"other", 1}});
    // The u64 maximum passes, and the extra key "other" is ignored. The first dereference unwraps
    // the result and the second the optional.
    EXPECT_EQ(**aerie::parse_optional_u64_arg(call, "limit"), 18446744073709551615ull);
    auto negative = call_of("fs_search_vault_files", aerie::Json{{"limit", -5}});
    EXPECT_FALSE(aerie::parse_optional_u64_arg(negative, "limit").ok());
    auto absent = call_of("fs_search_vault_files", aerie::Json::object());
    EXPECT_EQ(*aerie::parse_optional_u64_arg(absent, "limit"), std::nullopt);
}

} // namespace
