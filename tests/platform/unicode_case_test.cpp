/*
 * Checks Unicode lower-casing and the uppercase test on chosen characters, including ones whose
 * result depends on context or needs more bytes, and checks where first_utf8_error places the
 * first invalid sequence and how long it says it is.
 */
#include "platform/unicode_case.hpp"
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kestrune::platform;

std::string utf8_of(char32_t code_point) {
    std::string out;
    append_utf8(out, code_point);
    return out;
}

// Every character of [first, last] with the lower-case character `offset` above it.
std::string range(char32_t first, char32_t last, char32_t offset = 0) {
    std::string out;
    for (char32_t c = first; c <= last; ++c)
        append_utf8(out, c + offset);
    return out;
}

TEST(UnicodeCase, LowerCasesWithTheFullDefaultMapping) {
    struct Case {
        std::string text, lowered;
    };
    // A capital sigma after a cased letter and not followed by one becomes the final form, with
    // case-ignorable characters such as the apostrophe skipped; alone or before a letter it
    // becomes the ordinary one. An invalid byte is replaced, not copied.
    std::vector<Case> cases{
        {"ReadMe.MD", "readme.md"},
        {"ÉTUDE Ÿ", "étude ÿ"},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"}, // U+0130 becomes two characters
        {"ΟΔΟΣ", "οδος"},                        // a word-final capital sigma
        {"ΣΑ", "σα"},
        {"Σ", "σ"},
        {"ΑΣ.", "ας."},
        {"ΑΣ'Α", "ασ'α"}, // a case-ignorable character inside the word
        {"ΑΣ Β", "ας β"},
        {"BASE64", "base64"},
        {"x\xFFY", "x\xEF\xBF\xBDy"},
        {range(0x2160, 0x216F), range(0x2160, 0x216F, 0x10)}, // Roman numerals
        {range(0x24B6, 0x24CF), range(0x24B6, 0x24CF, 0x1A)}, // circled capitals
        {"Ⓐpp.md", "ⓐpp.md"},
        {utf8_of(0x1E9E), utf8_of(0xDF)},      // capital sharp s
        {utf8_of(0x212A) + "elvin", "kelvin"}, // KELVIN SIGN
        {utf8_of(0x10400), utf8_of(0x10428)},  // Deseret, outside the first plane
        {utf8_of(0x1F130), utf8_of(0x1F130)},  // squared capitals have no lower case
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower_unicode(c.text), c.lowered) << c.text;
}

TEST(UnicodeCase, LongTextsAreLowerCasedWhole) {
    std::string text, lowered;
    // Each sigma in the longer piece is followed by a letter and the one in the shorter piece by a
    // space, so both forms recur across more than 2^26 bytes.
    for (std::size_t i = 0; text.size() < (std::size_t{1} << 26) + 1000; ++i) {
        text += i % 2 ? "ΑΣ " : "ΟΔΟΣΣΑΣΣΑ";
        lowered += i % 2 ? "ας " : "οδοσσασσα";
    }
    // EXPECT_TRUE on == keeps gtest from printing two strings of over 64 MiB when it fails.
    EXPECT_TRUE(to_lower_unicode(text) == lowered);
}

TEST(UnicodeCase, UppercaseIncludesOtherUppercaseCharacters) {
    // U+1F130 is uppercase though to_lower_unicode leaves it unchanged.
    for (char32_t c : {U'A', U'É', U'Ω', U'Ⅻ', U'Ⓐ', U'\u0130', U'\u03A3', U'\U0001F130'})
        EXPECT_TRUE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
    for (char32_t c = 0x2160; c <= 0x216F; ++c)
        EXPECT_TRUE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
    for (char32_t c = 0x24B6; c <= 0x24CF; ++c)
        EXPECT_TRUE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'ß', U'1', U'ⓐ', U'ⅰ', U'_', U'\u03C2'})
        EXPECT_FALSE(is_unicode_uppercase(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, FirstErrorGivesOffsetAndLengthOrIncomplete) {
    EXPECT_FALSE(first_utf8_error("valid é €"));
    struct Case {
        std::string bytes;
        std::size_t offset;
        std::optional<std::size_t> length;
    };
    // A length of nullopt means the text ends inside a sequence that more bytes could complete, as
    // after "ok"; otherwise it is the length of the invalid run, 2 for a three-byte lead and one
    // continuation followed by z.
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
