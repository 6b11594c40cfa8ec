#include "platform/unicode_case.hpp"
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kestrune::platform;

TEST(UnicodeCase, LowerCasesWithTheFullDefaultMapping) {
    struct Case {
        std::string text, lowered;
    };
    std::vector<Case> cases{
        {"ReadMe.MD", "readme.md"},
        {"ÉTUDE Ÿ", "étude ÿ"},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"}, // U+0130 becomes two characters
        {"ΟΔΟΣ", "οδος"},                        // a word-final capital sigma
        {"ΣΑ", "σα"},
        {"Σ", "σ"},
        {"ΑΣ.", "ας."},
        {"BASE64", "base64"},
        {"x\xFFY", "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower_unicode(c.text), c.lowered) << c.text;
}

TEST(UnicodeCase, UppercaseIncludesOtherUppercaseCharacters) {
    for (char32_t c : {U'A', U'É', U'Ω', U'Ⅻ', U'Ⓐ'})
        EXPECT_TRUE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'ß', U'1', U'ⓐ', U'_'})
        EXPECT_FALSE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, FirstErrorGivesOffsetAndLengthOrIncomplete) {
    EXPECT_FALSE(first_utf8_error("valid é €"));
    struct Case {
        std::string bytes;
        std::size_t offset;
        std::optional<std::size_t> length;
    };
    std::vector<Case> cases{
        {"ab\xE9z", 2, 1},         {"\xE2\x82z", 0, 2}, {"\xF0\x9F\x98z", 0, 3},
        {"ok\xF0\x9F\x98", 2, {}}, {"\xC0\x80", 0, 1},  {"\x80", 0, 1},
    };
    for (const auto& c : cases) {
        auto fault = first_utf8_error(c.bytes);
        ASSERT_TRUE(fault) << c.bytes;
        EXPECT_EQ(fault->offset, c.offset) << c.bytes;
        EXPECT_EQ(fault->invalid_length, c.length) << c.bytes;
    }
}

} // namespace
