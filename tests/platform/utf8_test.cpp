#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kestrune::platform;

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A cut three-byte sequence is one replacement; a stray continuation byte is another.
    EXPECT_EQ(utf8_lossy("\xE2\x82"
                         "x\x80"),
              "\xEF\xBF\xBD"
              "x\xEF\xBF\xBD");
    // Surrogates and overlong forms are invalid.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
    EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));
}

TEST(Utf8, CompletePrefixKeepsACutSequenceForTheNextChunk) {
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82"), 2u);
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82\xAC"), 5u);
    EXPECT_EQ(utf8_complete_prefix("\xF0\x9F"), 0u);
    // Invalid bytes are not held back: they can never become valid.
    EXPECT_EQ(utf8_complete_prefix("a\xFF"), 2u);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_unicode(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(trim_unicode("\xE3\x80\x80"
                           "key"
                           "\xC2\xA0"),
              "key");
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                           "zw"),
              "\xE2\x80\x8B"
              "zw"); // U+200B is not white space
    EXPECT_EQ(trim_unicode("   "), "");
}

} // namespace
