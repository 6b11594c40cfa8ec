/*
 * Checks EmbeddedAssetTable, built from fixture_assets(), against the files of the fixture folder
 * on disk. Each stored stream is Brotli data that decodes to its file, lookups take exact keys
 * only, identical files share one stream, and damaged streams read as absent. DamagedTable
 * rebuilds the fixture's blob with one stream altered. serve_asset is then run on the table to
 * check the entry-page fallback, the media types and the lack of a Content-Security-Policy header.
 */
#include "framework/core/asset_serving.hpp"
#include "framework/plugins/embedded_asset_table.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sodium.h>

namespace kestrune_test {
aerie::plugins::EmbeddedAssetData fixture_assets();
}

namespace {

namespace fs = std::filesystem;
using aerie::plugins::EmbeddedAssetData;
using aerie::plugins::EmbeddedAssetTable;
using Bytes = std::vector<std::uint8_t>;

const fs::path fixture_dir = ASSET_FIXTURE_DIR;

// Reads the whole file in binary mode, so line endings are kept byte for byte.
Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the fixture folder by its key.
std::map<std::string, Bytes> fixture_files() {
    std::map<std::string, Bytes> files;
    // Keys are "/" plus the path relative to the folder with forward slashes, so assets/app.css
    // becomes "/assets/app.css" on every platform.
    for (const auto& entry : fs::recursive_directory_iterator(fixture_dir))
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), fixture_dir).generic_string()] =
                file_bytes(entry.path());
    return files;
}

// Forms a script hash source. The 32-byte SHA-256 digest is 44 characters in standard base64, so
// with "'sha256-" and the closing quote the text is 8 + 44 + 1 = 53 characters, the length checked
// below. The 64-byte buffer holds the 44 characters and the terminating zero.
std::string script_hash(const Bytes& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    char base64[64];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

TEST(EmbeddedAssetTable, EveryStreamDecodesToItsFileAndEveryScriptHashMatches) {
    EmbeddedAssetTable table(kestrune_test::fixture_assets());
    auto files = fixture_files();
    std::set<std::string> keys;
    for (const auto& [key, stored] : table.entries()) {
        keys.insert(std::string(key));
        EXPECT_EQ(aerie::plugins::brotli_decompress(stored), files[std::string(key)]) << key;
        EXPECT_EQ(table.lookup(key), files[std::string(key)]) << key;
    }
    // Equal counts, plus every file key being in the table, mean the two key sets match exactly.
    EXPECT_EQ(keys.size(), files.size());
    for (const auto& [key, bytes] : files)
        EXPECT_TRUE(keys.contains(key)) << key;

    // These are multisets, so two identical scripts contribute the same hash twice and both copies
    // must be listed.
    std::multiset<std::string> expected_hashes, hashes;
    for (const auto& [key, bytes] : files)
        if (key.ends_with(".js"))
            expected_hashes.insert(script_hash(bytes));
    for (const auto& source : table.page_script_hashes("/index.html")) {
        EXPECT_EQ(source.kind, aerie::HashSource::Kind::script);
        EXPECT_EQ(source.text.size(), 53u);
        hashes.insert(std::string(source.text));
    }
    EXPECT_EQ(hashes, expected_hashes);
    // A page key that is not stored still gets as many hashes as /index.html.
    EXPECT_EQ(table.page_script_hashes("/missing.html").size(), expected_hashes.size());
}

TEST(EmbeddedAssetTable, KeysAreExactAndIdenticalFilesShareOneStream) {
    EmbeddedAssetTable table(kestrune_test::fixture_assets());
    // Lookup does no resolving: no extension fix, no case folding, no added slash, no
    // percent-decoding, and no index page for folders or the root.
    for (const char* absent : {"/index.htm", "/INDEX.HTML", "index.html", "/assets", "/",
                               "/img_1229.png", "/Kestrune%20Platform_512w.png", ""})
        EXPECT_FALSE(table.lookup(absent)) << absent;

    std::map<std::string_view, const std::uint8_t*> where;
    // Compares stream addresses, not contents, to show that identical files point to one stored
    // stream.
    for (const auto& [key, stored] : table.entries())
        where[key] = stored.data();
    EXPECT_EQ(where["/assets/chunk-0a1b2c3d.js"], where["/assets/chunk-copy-4e5f6a7b.js"]);
    EXPECT_EQ(where["/IMG_1229.PNG"], where["/Kestrune Platform_512w.png"]);
    EXPECT_NE(where["/index.html"], where["/push-sw.js"]);
}

// A copy of the fixture's table whose stream for `key` is replaced by `damage(stream)`.
struct DamagedTable {
    std::vector<std::uint8_t> blob;
    std::vector<aerie::plugins::StoredAsset> entries;
    EmbeddedAssetData data;

    // Copies each stream in order into the new blob, recording its offset as the blob's size
    // before the append. data.blob then points into this object's blob, so data is only usable
    // while this object lives.
    DamagedTable(std::string_view key, const std::function<Bytes(Bytes)>& damage) {
        data = kestrune_test::fixture_assets();
        for (auto entry : data.entries) {
            Bytes stream(data.blob + entry.offset, data.blob + entry.offset + entry.size);
            if (entry.key == key)
                stream = damage(stream);
            entries.push_back({entry.key, static_cast<std::uint32_t>(blob.size()),
                               static_cast<std::uint32_t>(stream.size())});
            blob.insert(blob.end(), stream.begin(), stream.end());
        }
        data.entries = entries;
        data.blob = blob.data();
    }
};

TEST(EmbeddedAssetTable, DamagedStreamsAreAbsentAndServedAsTheEntryPage) {
    const Bytes entry_page = file_bytes(fixture_dir / "index.html");
    // Three damages: one byte short, no bytes at all, and the same length filled with 0xff.
    const std::vector<std::pair<const char*, std::function<Bytes(Bytes)>>> damages = {
        {"truncated", [](Bytes s) { return Bytes(s.begin(), s.end() - 1); }},
        {"empty", [](Bytes) { return Bytes(); }},
        {"garbage", [](Bytes s) { return Bytes(s.size(), 0xff); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        DamagedTable damaged("/assets/index-1a2b3c4d.js", damage);
        EmbeddedAssetTable table(damaged.data);
        // A stream that does not decode is reported as absent rather than returned as wrong bytes,
        // so serve_asset falls back to the entry page with status 200.
        EXPECT_FALSE(table.lookup("/assets/index-1a2b3c4d.js"));
        auto response = aerie::serve_asset(table, "/assets/index-1a2b3c4d.js");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, entry_page);
        EXPECT_EQ(response.mime, "text/html");
        // Damage to one stream leaves the others readable.
        EXPECT_TRUE(table.lookup("/push-sw.js"));
    }
    // Cutting the entry page to 3 bytes makes the fallback itself fail, which gives 500 with the
    // requested path in the message.
    DamagedTable no_entry_page("/index.html",
                               [](Bytes s) { return Bytes(s.begin(), s.begin() + 3); });
    EmbeddedAssetTable table(no_entry_page.data);
    auto response = aerie::serve_asset(table, "/settings/profile");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()),
              "asset not found: settings/profile");
}

TEST(EmbeddedAssetTable, EmptyTableFindsNothing) {
    // A default-built EmbeddedAssetData has no entries, so even "/" answers 500 because there is
    // no entry page.
    EmbeddedAssetTable table(EmbeddedAssetData{});
    EXPECT_FALSE(table.lookup("/index.html"));
    EXPECT_TRUE(table.entries().empty());
    EXPECT_EQ(aerie::serve_asset(table, "/").status, 500);
}

TEST(EmbeddedAssetTable, ServedWithContentTypesAndNoPolicy) {
    EmbeddedAssetTable table(kestrune_test::fixture_assets());
    struct Case {
        const char* uri;
        const char* file;
        const char* mime;
    };
    for (const Case& c : std::vector<Case>{
             {"/", "index.html", "text/html"},
             {"/settings/profile", "index.html", "text/html"},
             {"/Kestrune%20Platform_512w.png", "Kestrune Platform_512w.png", "image/png"},
             {"/IMG_1229.PNG", "IMG_1229.PNG", "image/png"},
             {"/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon"},
             {"/ring.mp3", "ring.mp3", "audio/mpeg"},
             {"/assets/app-9f8e7d6c.css", "assets/app-9f8e7d6c.css", "text/css"},
             {"/assets/index-1a2b3c4d.js", "assets/index-1a2b3c4d.js", "text/javascript"},
         }) {
        SCOPED_TRACE(c.uri);
        auto response = aerie::serve_asset(table, c.uri);
        EXPECT_EQ(response.status, 200);
        // Bodies are compared with the files on disk, so serving must return decompressed bytes.
        EXPECT_EQ(response.body, file_bytes(fixture_dir / c.file));
        EXPECT_EQ(response.mime, c.mime);
        for (const auto& [name, value] : response.headers)
            EXPECT_NE(name, "Content-Security-Policy");
    }
}

} // namespace
