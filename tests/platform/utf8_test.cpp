/*
 * Checks the UTF-8 helpers: lossy conversion, validation, the complete prefix kept when text
 * arrives in chunks, the piece-by-piece checker against the whole-text check, and Unicode
 * trimming.
 */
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
    // Each byte here is its own maximal invalid subpart, so two bytes give two replacements, as
    // the three bytes of the surrogate above give three.
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
    EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));
}

TEST(Utf8, CompletePrefixKeepsACutSequenceForTheNextChunk) {
    // The prefix stops before a sequence cut at the end, here two bytes of three, so those bytes
    // can be joined with the next chunk.
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82"), 2u);
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82\xAC"), 5u);
    EXPECT_EQ(utf8_complete_prefix("\xF0\x9F"), 0u);
    // Invalid bytes are not held back: they can never become valid.
    EXPECT_EQ(utf8_complete_prefix("a\xFF"), 2u);
}

TEST(Utf8, ACheckPieceByPieceFindsTheFaultOfTheWholeText) {
    const std::string texts[] = {
        "plain text",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
        "ab\xE2\x82x",
        "ok \xF0\x9F\x98",
        "\xC3",
        "\xED\xA0\x80 surrogate",
        "x\xF0\x9F\x98\x80\xF4\x90\x80\x80",
        "\xE2\x82\xAC\xE2\x82",
        "\x80",
    };
    for (const std::string& text : texts)
        for (std::size_t piece = 1; piece <= 6; ++piece) {
            Utf8Checker checker;
            std::optional<Utf8Error> found;
            // Feeds pieces of 1 to 6 bytes until check reports; finish then reports a sequence
            // still cut at the end. The offsets must equal the whole text's, so the checker counts
            // bytes across pieces.
            for (std::size_t at = 0; at < text.size() && !found; at += piece)
                found = checker.check(std::string_view(text).substr(at, piece));
            if (!found)
                found = checker.finish();
            const auto whole = first_utf8_error(text);
            ASSERT_EQ(found.has_value(), whole.has_value()) << text << " in pieces of " << piece;
            if (whole) {
                EXPECT_EQ(found->offset, whole->offset) << text << " in pieces of " << piece;
                EXPECT_EQ(found->invalid_length, whole->invalid_length)
                    << text << " in pieces of " << piece;
            }
        }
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
