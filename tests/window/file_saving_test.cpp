/*
 * Tests saving large files through the page's invoke bridge. A WindowTest fixture runs JavaScript
 * in the page, which writes files with fs_write_file, reads them back with fs_read_file and
 * reports what it saw. The C++ side then checks the bytes on disk with sha256sum and direct reads.
 * Each fixture uses its own folder under the temp directory, named by process id and removed
 * before the window is torn down.
 */
#include "platform/child_process.hpp"
#include "window_session.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

// The SHA-256 of a file's bytes, in hex.
std::string file_digest(const std::filesystem::path& file) {
    // sha256sum prints the 64 hex digits of the digest before the file name. "unreadable" never
    // equals a hex digest, so a failed run fails the comparison rather than passing.
    auto run = platform::run_captured({{"sha256sum", file.string()}, {}, {}});
    if (!run || run->exit_code != 0)
        return "unreadable";
    return run->stdout_bytes.substr(0, 64);
}

class FileSaving : public WindowTest {
protected:
    void TearDown() override {
        // The folder is removed before the base TearDown runs.
        std::filesystem::remove_all(folder_);
        WindowTest::TearDown();
    }

    std::filesystem::path at(const std::string& name) const { return folder_ / name; }

private:
    // The process id in the name keeps test processes running side by side out of each other's
    // folders.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("saving-" + std::to_string(getpid()));
};

// The page makes 48 MiB of random bytes and a 48 MiB text, saves each, reads each back and
// compares; the bytes on disk are those the page made.
TEST_F(FileSaving, A48MiBFileIsSavedAndReadBackByteForByteInBothEncodings) {
    // Random bytes are filled in 64 KiB pieces, the most getRandomValues accepts per call. Base64
    // is built in pieces of 3 × 32768 bytes, a multiple of three, so no piece has padding and the
    // joined text is one valid encoding. fromCharCode gets 8192 bytes at a time to keep argument
    // counts small. The text repeats a line with multi-byte UTF-8, quotes, a backslash, a
    // surrogate pair and CRLF until it reaches at least 48 MiB.
    Json seen = page(R"JS(
      const invoke = window.__AERIE_INTERNALS__.invoke;
      const size = 48 * 1024 * 1024;
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      // The browser's own encoder, on pieces of whole groups of three bytes.
      const parts = [];
      for (let at = 0; at < size; at += 3 * 32768) {
        let binary = "";
        const piece = bytes.subarray(at, at + 3 * 32768);
        for (let k = 0; k < piece.length; k += 8192)
          binary += String.fromCharCode.apply(null, piece.subarray(k, k + 8192));
        parts.push(btoa(binary));
      }
      const base64 = parts.join("");
      const unit = "gr\u00fc\u00df \"quoted\" \\ \ud83d\ude00 line\r\n";
      const text = unit.repeat(Math.ceil(size / new TextEncoder().encode(unit).length));
      const hex = async (data) => Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", data)),
                                             (b) => b.toString(16).padStart(2, "0")).join("");
      const binaryPath = )JS" +
                     Json(at("bytes.bin").string()).dump() + R"JS(;
      const textPath = )JS" +
                     Json(at("notes/text.md").string()).dump() + R"JS(;
      const savedBytes = await invoke("fs_write_file", { filePath: binaryPath, content: base64, encoding: "base64" });
      const savedText = await invoke("fs_write_file", { filePath: textPath, content: text });
      const bytesBack = await invoke("fs_read_file", { filePath: binaryPath, encoding: "base64" });
      const textBack = await invoke("fs_read_file", { filePath: textPath, encoding: "utf-8" });
      return { savedBytes, savedText, bytesSame: bytesBack === base64, textSame: textBack === text,
               bytesLength: bytesBack.length, bytesDigest: await hex(bytes),
               textDigest: await hex(new TextEncoder().encode(text)) };
    )JS");
    EXPECT_EQ(seen["savedBytes"], true) << seen.dump();
    EXPECT_EQ(seen["savedText"], true) << seen.dump();
    EXPECT_EQ(seen["bytesSame"], true);
    EXPECT_EQ(seen["textSame"], true);
    // 48 MiB is divisible by three, so the base64 text has no padding: 50331648 / 3 × 4 = 67108864
    // characters.
    EXPECT_EQ(seen["bytesLength"], 48 * 1024 * 1024 / 3 * 4);
    EXPECT_EQ(std::filesystem::file_size(at("bytes.bin")), 48u * 1024 * 1024);
    // The digest the page computed over its own bytes must match the digest of the bytes on disk.
    EXPECT_EQ(file_digest(at("bytes.bin")), seen["bytesDigest"]);
    EXPECT_EQ(file_digest(at("notes/text.md")), seen["textDigest"]);
}

// JSON.stringify writes a text holding half of a surrogate pair with that half escaped; the
// note is saved with U+FFFD in its place, as the page's own TextEncoder writes it.
TEST_F(FileSaving, ANoteHoldingABrokenSurrogatePairIsSaved) {
    // The note holds a lone high half before the newline and a lone low half after it, plus one
    // intact pair. catch turns a refusal into text, so a failure appears in the dump rather than
    // as an exception. The expected value is the page's own TextEncoder round trip.
    Json seen = page(R"JS(
      const invoke = window.__AERIE_INTERNALS__.invoke;
      const note = "# Note \ud83d\n" + "\ude00 and \ud83d\ude00 stay";
      const filePath = )JS" +
                     Json(at("broken.md").string()).dump() + R"JS(;
      const saved = await invoke("fs_write_file", { filePath, content: note }).catch((e) => "refused: " + e);
      const back = await invoke("fs_read_file", { filePath });
      // A note of millions of characters travels beside the JSON of the other arguments.
      const long = note.repeat(100000);
      const longPath = filePath + ".long";
      const savedLong = await invoke("fs_write_file", { filePath: longPath, content: long }).catch((e) => "refused: " + e);
      const longBack = await invoke("fs_read_file", { filePath: longPath });
      const encoded = (text) => new TextDecoder().decode(new TextEncoder().encode(text));
      return { saved, same: back === encoded(note), savedLong, longSame: longBack === encoded(long),
               longLength: long.length };
    )JS");
    EXPECT_EQ(seen["saved"], true) << seen.dump();
    EXPECT_EQ(seen["same"], true);
    EXPECT_EQ(seen["savedLong"], true) << seen.dump();
    EXPECT_EQ(seen["longSame"], true);
    // The note is 22 UTF-16 units, so 100000 copies give 2,200,000, above the 1 MiB floor
    // (1,048,576).
    EXPECT_GE(seen["longLength"].get<std::size_t>(), std::size_t{1} << 20);
    std::ifstream file(at("broken.md"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // Each lone half is written as EF BF BD (U+FFFD), while the intact pair stays as its four
    // UTF-8 bytes.
    EXPECT_EQ(bytes, "# Note \xEF\xBF\xBD\n\xEF\xBF\xBD and \xF0\x9F\x98\x80 stay");
}

} // namespace
} // namespace kestrune::testing
