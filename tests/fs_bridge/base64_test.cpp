/*
 * Checks the Base64 helpers. base64_encode writes padded text without line breaks, and
 * base64_encode_part writes any slice of that text straight from the bytes. base64_decode takes
 * only canonical text and names the first fault it finds. base64_decode_pieces hands the decoded
 * bytes to a sink in bounded pieces yet reports exactly the faults the whole decode would, and
 * base64_check gives the same verdict without output.
 */
#include "fs_bridge/base64.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kestrune::fs_bridge;

TEST(Base64, EncodesPaddedWithoutLineBreaks) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    std::string text = base64_encode(all);
    // Three bytes make four characters and a last partial group is padded: 256 bytes give 86
    // groups, 344 characters.
    EXPECT_EQ(text.size(), 4u * ((256 + 2) / 3));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, all);
}

TEST(Base64, AnyPartIsWrittenAsInTheWhole) {
    for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "foobarb"}) {
        const std::string whole = base64_encode(bytes);
        for (std::size_t offset = 0; offset <= whole.size(); ++offset)
            for (std::size_t length = 0; offset + length <= whole.size(); ++length) {
                std::string part(length, '?');
                // part is sized to the wanted length beforehand and filled in place.
                base64_encode_part(bytes, offset, part);
                EXPECT_EQ(part, whole.substr(offset, length)) << bytes << " " << offset;
            }
    }
}

TEST(Base64, DecodesOnlyCanonicalText) {
    struct Case {
        std::string text;
        std::string expected; // the bytes, or the error text
        bool ok;
    };
    // Padding is a bad symbol wherever data follows it or a third one appears; a length of one
    // past a multiple of four is refused outright, while two or three past one is missing padding;
    // and the last symbol before padding must leave its unused bits zero, so Zh== and Zm9= are
    // refused.
    std::vector<Case> cases{
        {"", "", true},
        {"Zg==", "f", true},
        {"Zm8=", "fo", true},
        {"+/+/", "\xFB\xFF\xBF", true},
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4.", false},
        {"Zm9v YmFy", "Invalid symbol 32, offset 4.", false},
        {"Zm-v", "Invalid symbol 45, offset 2.", false},
        {"Z===", "Invalid symbol 61, offset 1.", false},
        {"=Zm9", "Invalid symbol 61, offset 0.", false},
        {"Zg==Zm9v", "Invalid symbol 61, offset 2.", false},
        {"Zg=a", "Invalid symbol 61, offset 2.", false},
        {"Zg===", "Invalid symbol 61, offset 2.", false},
        {"Z", "Invalid input length: 1", false},
        {"Zm9vY", "Invalid input length: 5", false},
        {"Zm9vYm", "Invalid padding", false},
        {"Zg", "Invalid padding", false},
        {"Zg=", "Invalid padding", false},
        {"Zh==", "Invalid last symbol 104, offset 1.", false},
        {"Zm9=", "Invalid last symbol 57, offset 2.", false},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        ASSERT_EQ(decoded.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *decoded : decoded.error(), c.expected) << c.text;
    }
}

TEST(Base64, DecodesInPiecesOfAnySizeWithTheFaultsOfTheWhole) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    const std::string padded = base64_encode(bytes);
    const std::string text = base64_encode(bytes.substr(0, 999));
    // Padded text from 1000 bytes, unpadded text from 999 bytes, one bad symbol at 600, one
    // character too many, and text cut to leave its padding missing.
    for (const std::string& faulty : {padded, text, text.substr(0, 600) + "*" + text.substr(601),
                                      text + "A", text.substr(0, 1330)}) {
        const auto whole = base64_decode(faulty);
        for (std::size_t piece : {1, 3, 4, 6, 12, 48, 300, 2000}) {
            std::string joined;
            std::size_t largest = 0;
            auto decoded = base64_decode_pieces(
                faulty,
                [&](std::string_view part) {
                    joined.append(part);
                    largest = std::max(largest, part.size());
                    return aerie::success();
                },
                piece);
            // The streamed decode fails exactly when the whole one does, and with the same
            // message.
            ASSERT_EQ(decoded.ok(), whole.ok()) << piece;
            // No piece given to the sink exceeds the piece size rounded down to whole three-byte
            // groups, nor one group when the size is smaller: 2000 allows 1998, while 1 and 4
            // allow 3.
            EXPECT_LE(largest, std::max<std::size_t>(piece / 3 * 3, 3)) << piece;
            if (whole.ok())
                EXPECT_EQ(joined, *whole) << piece;
            else
                EXPECT_EQ(decoded.error(), whole.error()) << piece;
            EXPECT_EQ(base64_check(faulty).ok(), whole.ok());
        }
    }
    EXPECT_EQ(base64_decode(text.substr(0, 600) + "*" + text.substr(601)).error(),
              "Invalid symbol 42, offset 600.");
    EXPECT_EQ(base64_decode(text + "A").error(), "Invalid input length: 1333");
    EXPECT_EQ(base64_decode(text.substr(0, 1330)).error(), "Invalid padding");

    // A piece that cannot be taken ends the decoding with its error.
    int pieces = 0;
    auto refused = base64_decode_pieces(
        text,
        [&](std::string_view) {
            ++pieces;
            return aerie::Status(aerie::error("No space left on device (os error 28)"));
        },
        30);
    EXPECT_EQ(refused.error(), "No space left on device (os error 28)");
    // Decoding stops at the first refused piece: the sink is called once and its error comes back
    // unchanged.
    EXPECT_EQ(pieces, 1);
}

} // namespace
