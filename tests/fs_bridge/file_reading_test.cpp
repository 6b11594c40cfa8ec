/*
 * Checks that read_file_answer gives the page a file's whole content, as text or as base64,
 * however small the pieces are that its delivery writes. page_receives writes an answer out in
 * pieces, parses the JSON and marks failures with an "error: " prefix, so one string comparison
 * covers both outcomes. The tests cover files of several MiB, a UTF-8 fault placed inside a piece
 * or across a piece boundary, and a file rewritten to another length after its answer was made but
 * before it was written.
 */
#include "fs_bridge/base64.hpp"
#include "fs_bridge/file_reading.hpp"
#include "fs_test_helpers.hpp"
#include "platform/utf8.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <random>

namespace {

using aerie::Json;
using namespace kestrune::fs_bridge;
using namespace kestrune::testing;

// 1 MiB, 1048576 bytes.
constexpr std::size_t mib = std::size_t{1} << 20;

std::string random_bytes(std::size_t size) {
    // The fixed seed 7 makes every call of the same size give the same bytes; each byte keeps the
    // low 8 bits of a 32-bit draw.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Text of two-, three- and four-byte characters, so that pieces of any size cut sequences.
std::string wide_text(std::size_t size) {
    // The unit is 17 bytes. Whole units are appended until the size is reached, so the text can
    // exceed `size` by up to 16 bytes but never ends inside a character.
    const std::string unit = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
    std::string text;
    while (text.size() < size)
        text += unit;
    return text;
}

// The answer of fs_read_file as its delivery writes it, in pieces of `piece` bytes: the text
// (or the error) the page receives.
std::string page_receives(const std::string& path, ContentEncoding encoding, std::size_t piece) {
    // The answer is written out `piece` bytes at a time, and json_text holds the JSON value that
    // was delivered.
    auto answer = aerie::written_out(read_file_answer(path, encoding), piece);
    const Json value = Json::parse(answer.json_text());
    return answer.ok ? value.get<std::string>() : "error: " + value.get<std::string>();
}

class FileReading : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(FileReading, ALargeFileIsReadPieceByPieceAsItsWhole) {
    // The odd sizes leave a partial last piece for every piece size below.
    const std::string bytes = random_bytes(3 * mib + 5);
    const std::string text = wide_text(3 * mib + 7);
    write_bytes(at("bytes.bin"), bytes);
    write_bytes(at("text.md"), text);
    // None of these sizes is a multiple of 3: 1000, 4097 and 1048576 leave remainders 1, 2 and 1.
    // Base64 groups of three input bytes and multi-byte characters are therefore cut by piece
    // ends.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{4097}, mib}) {
        EXPECT_EQ(page_receives(at("bytes.bin"), ContentEncoding::base64, piece),
                  base64_encode(bytes))
            << piece;
        EXPECT_EQ(page_receives(at("text.md"), ContentEncoding::utf8_text, piece), text) << piece;
    }
    TestPage page;
    // fs_read_file is called with only filePath, and the expected answer is the raw text.
    auto answer = page.call("fs_read_file", Json{{"filePath", at("text.md")}});
    EXPECT_EQ(answer.value, text);
}

TEST_F(FileReading, AFaultPartOfTheWayAnswersItsErrorAndNoTextAtAll) {
    struct Case {
        std::size_t at;
        std::string bytes, error;
    };
    const std::string cut_euro = "\xE2\x82";
    // The 0xFF lies inside the third MiB. The cut sequence at mib - 1 spans the first MiB boundary
    // and is followed by 'x'. At 3 * mib, replace appends past the end, so the file ends with 3
    // MiB + 2 bytes on an incomplete sequence.
    const std::vector<Case> cases{
        // Past the first piece, and cut by the end of a piece.
        {2 * mib + 3, "\xFF",
         "invalid utf-8 sequence of 1 bytes from index " + std::to_string(2 * mib + 3)},
        {mib - 1, cut_euro + "x",
         "invalid utf-8 sequence of 2 bytes from index " + std::to_string(mib - 1)},
        {3 * mib, cut_euro, "incomplete utf-8 byte sequence from index " + std::to_string(3 * mib)},
    };
    for (const auto& c : cases) {
        std::string text(3 * mib, 'a');
        text.replace(c.at, c.bytes.size(), c.bytes);
        write_bytes(at("text.md"), text);
        // The offset that first_utf8_error finds over the whole text is checked against the
        // planted offset. A piecewise read must then report that same whole-file index, not an
        // index within its piece.
        const auto whole = kestrune::platform::first_utf8_error(text);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->offset, c.at);
        for (std::size_t piece : {std::size_t{4096}, mib})
            EXPECT_EQ(page_receives(at("text.md"), ContentEncoding::utf8_text, piece),
                      "error: " + c.error)
                << c.at << " in pieces of " << piece;
    }
}

TEST_F(FileReading, AFileThatChangesLengthWhileItIsReadIsReadAgainWhole) {
    for (ContentEncoding encoding : {ContentEncoding::utf8_text, ContentEncoding::base64}) {
        for (std::size_t now : {2 * mib, 5 * mib}) {
            write_bytes(at("note.md"), std::string(3 * mib, 'o'));
            // The answer is made while the file holds 3 MiB and is written out only after the file
            // is rewritten to 2 or 5 MiB.
            auto answer = read_file_answer(at("note.md"), encoding);
            // Rewritten in place, shorter or longer, after it was opened.
            const std::string content = wide_text(now);
            write_bytes(at("note.md"), content);
            auto written = aerie::written_out(std::move(answer), mib);
            // A change of length must not end in an error: the answer has to hold the new content
            // whole.
            ASSERT_TRUE(written.ok) << written.body << " with " << now << " bytes";
            const std::string received = Json::parse(written.json_text()).get<std::string>();
            EXPECT_EQ(received,
                      encoding == ContentEncoding::base64 ? base64_encode(content) : content)
                << now;
        }
    }
}

} // namespace
