/*
 * Checks asset serving against an in-memory provider. It covers how request URIs map to stored
 * keys, the fallback to the entry page, and the status and error text when even that is missing.
 * It also covers percent-decoding and the media types chosen from path and content. MapAssets
 * answers lookups from a map, and each test calls serve_asset, asset_key or asset_media_type
 * directly, then compares status, body, media type and headers.
 */
#include "framework/core/asset_serving.hpp"

#include <gtest/gtest.h>
#include <map>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class MapAssets final : public aerie::AssetProvider {
public:
    // The std::less<> comparator is transparent, so lookup can search with the string_view key
    // without building a string.
    explicit MapAssets(std::map<std::string, Bytes, std::less<>> files)
        : files_(std::move(files)) {}
    std::optional<Bytes> lookup(std::string_view key) const override {
        auto found = files_.find(key);
        if (found == files_.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, Bytes, std::less<>> files_;
};

const std::string entry_page = "<!doctype html><html><title>Kestrune</title></html>";
// The explicit length of 16 keeps the embedded zero bytes, which the plain C-string constructor
// would stop at.
const Bytes png = bytes_of(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

MapAssets sample_assets() {
    return MapAssets({
        {"/index.html", bytes_of(entry_page)},
        {"/assets/index-1a2b3c4d.js", bytes_of("console.log(1)")},
        {"/assets/app.css", bytes_of("body{}")},
        {"/Kestrune Platform_512w.png", png},
        {"/IMG_1229.PNG", png},
        {"/logo.svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
        {"/docs.html", bytes_of("<p>docs")},
        {"/guide/index.html", bytes_of("<p>guide")},
        {"/broken.html", bytes_of("ok\xff")},
        {"/data.json", bytes_of("{}")},
    });
}

// Answers the first header with that name, or an empty string when none has it, so an absent
// header and an empty one read the same.
std::string header(const aerie::AssetResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers)
        if (key == name)
            return value;
    return "";
}

TEST(AssetServing, PathsResolveToTheirAssets) {
    struct Case {
        const char* uri;
        std::string body;
        const char* mime;
    };
    // Paths with no asset, including a hashed script name that is not stored, get the entry page.
    // Doubled slashes collapse, %20 decodes to the space in the stored name, and letter case is
    // kept. "/docs" finds "/docs.html", and "/guide" with or without a slash finds
    // "/guide/index.html". The invalid byte of broken.html comes back as U+FFFD, the bytes EF BF
    // BD. "/assets/../index.html" is not a stored key, since keys keep dot segments, so it falls
    // back to the entry page.
    const std::vector<Case> cases = {
        {"/", entry_page, "text/html"},
        {"", entry_page, "text/html"},
        {"/index.html/", entry_page, "text/html"},
        {"/settings/profile", entry_page, "text/html"},
        {"/assets/index-00000000.js", entry_page, "text/html"},
        {"/assets/index-1a2b3c4d.js", "console.log(1)", "text/javascript"},
        {"/assets/app.css", "body{}", "text/css"},
        {"//assets//app.css", "body{}", "text/css"},
        {"/Kestrune%20Platform_512w.png", text_of(png), "image/png"},
        {"/IMG_1229.PNG", text_of(png), "image/png"},
        {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"/docs", "<p>docs", "text/html"},
        {"/guide", "<p>guide", "text/html"},
        {"/guide/", "<p>guide", "text/html"},
        {"/data.json", "{}", "application/json"},
        {"/broken.html", "ok\xEF\xBF\xBD", "text/html"},
        {"/assets/../index.html", entry_page, "text/html"},
    };
    auto assets = sample_assets();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto response = aerie::serve_asset(assets, c.uri);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(text_of(response.body), c.body);
        EXPECT_EQ(response.mime, c.mime);
        // Every response, the fallback included, carries this origin header and no
        // Content-Security-Policy.
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "aerie://localhost");
        EXPECT_EQ(header(response, "Content-Security-Policy"), "");
    }
}

TEST(AssetServing, MissingEntryPageIsAnError) {
    // The provider has no /index.html, so fallback requests fail with 500. The message names the
    // key they looked for, without its leading slash, while a stored file is still served.
    MapAssets assets({{"/app.js", bytes_of("x")}});
    auto response = aerie::serve_asset(assets, "/settings");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text_of(response.body), "asset not found: settings");
    EXPECT_EQ(aerie::serve_asset(assets, "/").status, 500);
    EXPECT_EQ(text_of(aerie::serve_asset(assets, "/").body), "asset not found: index.html");
    EXPECT_EQ(aerie::serve_asset(assets, "/app.js").status, 200);
}

TEST(AssetServing, KeysKeepDotSegmentsAndDropEmptyOnes) {
    // asset_key adds a leading slash, drops empty segments and any trailing slash, and keeps "."
    // and ".." as they are; an empty path and "/" both give "/".
    EXPECT_EQ(aerie::asset_key("index.html"), "/index.html");
    EXPECT_EQ(aerie::asset_key("/a//b/"), "/a/b");
    EXPECT_EQ(aerie::asset_key("a/./b/../c"), "/a/./b/../c");
    EXPECT_EQ(aerie::asset_key(""), "/");
    EXPECT_EQ(aerie::asset_key("/"), "/");
}

TEST(AssetServing, PercentDecodingReplacesInvalidUtf8) {
    MapAssets assets({{"/index.html", bytes_of("<!doctype html>")},
                      {"/a\xEF\xBF\xBD.txt", bytes_of("plain words")},
                      {"/100%.txt", bytes_of("kept")}});
    // %FF decodes to a byte that is not UTF-8 and is replaced by U+FFFD, so the request finds the
    // key stored with those bytes. "%.t" is not a valid escape, so "/100%.txt" keeps its percent
    // sign.
    auto replaced = aerie::serve_asset(assets, "/a%FF.txt");
    EXPECT_EQ(text_of(replaced.body), "plain words");
    EXPECT_EQ(replaced.mime, "text/plain");
    EXPECT_EQ(text_of(aerie::serve_asset(assets, "/100%.txt").body), "kept");
}

TEST(AssetServing, MediaTypeBySignatureThenExtension) {
    struct Case {
        const char* path;
        std::string body;
        const char* mime;
    };
    // The .svg path with a PNG body still gets image/svg+xml, and "/readme", with no extension,
    // gets text/html. "/clip.mp4" gets video/mp4 from its extension even though its body is plain
    // text.
    const std::vector<Case> cases = {
        {"/sound.mp3", "ID3\x04rest", "audio/mpeg"},
        {"/photo.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"/favicon.ico", std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
        {"/picture.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
        {"/readme", "words", "text/html"},
        {"/style.less", "a{}", "text/css"},
        {"/table.csv", "a,b", "text/csv"},
        {"/notes.rtf", "text", "application/rtf"},
        {"/blob.bin", "text", "application/octet-stream"},
        {"/worker.mjs", "export {}", "text/javascript"},
        {"/linked.jsonld", "{}", "application/ld+json"},
        {"/clip.mp4", "none", "video/mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(aerie::asset_media_type(c.path, bytes_of(c.body)), c.mime);
    }
}

} // namespace
