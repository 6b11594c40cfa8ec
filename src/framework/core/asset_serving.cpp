/*
 * Serves the page's assets from an `AssetProvider` by URI path. `serve_asset` percent-decodes the
 * path, replaces invalid UTF-8 through `lossy_utf8`, normalizes the result with `asset_key`, and
 * tries a fixed list of fallback keys ending in "index.html". The media type comes from known file
 * signatures in the body or, failing that, from the path's extension. HTML bodies pass through
 * `lossy_utf8` again, and a path with no match gets a 500 plain-text response.
 */
#include "framework/core/asset_serving.hpp"

#include "framework/core/percent_decoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

namespace aerie {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 with `invalid` set to
// the length of the maximal invalid subpart there.
std::size_t well_formed_length(std::string_view s, std::size_t& invalid) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Defaults to 1, so a byte that cannot start a sequence is replaced on its own and the loop
    // always advances.
    invalid = 1;
    unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0)
        return 0;
    // The second byte's range narrows for some lead bytes, following the UTF-8 well-formed table:
    // after 0xE0 it must be at least 0xA0, so E0 80 80 is rejected.
    unsigned char second_low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char second_high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char low = k == 1 ? second_low : 0x80, high = k == 1 ? second_high : 0xBF;
        // Running out of input counts like a bad byte, and the bytes read so far form one invalid
        // subpart with a single replacement. For example, E2 82 followed by 'A' yields one
        // replacement character and then "A".
        if (k >= s.size() || at(k) < low || at(k) > high) {
            invalid = k;
            return 0;
        }
    }
    return length;
}

bool starts_with_bytes(const std::vector<std::uint8_t>& body, std::size_t offset,
                       std::string_view signature) {
    return body.size() >= offset + signature.size() &&
           std::memcmp(body.data() + offset, signature.data(), signature.size()) == 0;
}

bool starts_with_html_tag(const std::vector<std::uint8_t>& body) {
    std::size_t i = 0;
    while (i < body.size() && std::isspace(body[i]))
        ++i;
    static constexpr std::array<std::string_view, 6> tags = {"<!doctype html", "<html",   "<head",
                                                             "<body",          "<script", "<!--"};
    for (std::string_view tag : tags) {
        // At least one byte must follow the tag, so a body of exactly "<html" is not sniffed as
        // HTML.
        if (body.size() < i + tag.size() + 1)
            continue;
        // Body bytes are lowercased before comparing, so "<!DOCTYPE HTML>" matches.
        bool same = std::equal(tag.begin(), tag.end(), body.begin() + i,
                               [](char t, std::uint8_t b) { return t == std::tolower(b); });
        std::uint8_t after = body[i + tag.size()];
        if (same && (std::isspace(after) || after == '>'))
            return true;
    }
    return false;
}

// The media type of a known file signature at the start of `body`.
std::optional<std::string> sniffed_media_type(const std::vector<std::uint8_t>& body) {
    using namespace std::string_view_literals;
    struct Signature {
        std::size_t offset;
        std::string_view bytes;
        const char* mime;
    };
    static const std::array<Signature, 22> signatures = {{
        {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
        {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
        {0, "GIF87a"sv, "image/gif"},
        {0, "GIF89a"sv, "image/gif"},
        {8, "WEBP"sv, "image/webp"},
        {8, "WAVE"sv, "audio/x-wav"},
        {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
        {0, "II*\x00"sv, "image/tiff"},
        {0, "MM\x00*"sv, "image/tiff"},
        {0, "ID3"sv, "audio/mpeg"},
        {0, "\xFF\xFB"sv, "audio/mpeg"},
        {0, "\xFF\xF3"sv, "audio/mpeg"},
        {0, "\xFF\xF2"sv, "audio/mpeg"},
        {0, "OggS"sv, "audio/ogg"},
        {0, "fLaC"sv, "audio/x-flac"},
        {4, "ftyp"sv, "video/mp4"},
        {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
        {0, "wOFF"sv, "font/woff"},
        {0, "wOF2"sv, "font/woff2"},
        {0, "%PDF"sv, "application/pdf"},
        {0, "PK\x03\x04"sv, "application/zip"},
        {0,
         "\x00"
         "asm"sv,
         "application/wasm"},
    }};
    for (const auto& s : signatures) {
        // Entries at offset 8 only count when the body starts with "RIFF".
        bool riff_kind = s.offset == 8;
        if (riff_kind && !starts_with_bytes(body, 0, "RIFF"))
            continue;
        // The first matching entry in table order wins; HTML is checked only after every signature
        // fails.
        if (starts_with_bytes(body, s.offset, s.bytes))
            return std::string(s.mime);
    }
    if (starts_with_html_tag(body))
        return std::string("text/html");
    return std::nullopt;
}

std::string media_type_by_extension(std::string_view path) {
    // With no dot, `rfind` returns npos and npos + 1 wraps to 0, so the whole path is compared as
    // the extension.
    std::string_view extension = path.substr(path.rfind('.') + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table = {{
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const auto& [ext, mime] : table)
        if (ext == extension)
            return std::string(mime);
    // Extensions not in the table, "png" among them, fall back to text/html.
    return "text/html";
}

} // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid = 0;
        if (std::size_t n = well_formed_length(bytes, invalid)) {
            text.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            text.append(replacement_character);
            bytes.remove_prefix(invalid);
        }
    }
    return text;
}

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // Splits on "/" and drops empty segments, so "a//b/" becomes "/a/b" and "" becomes "/". The
    // `<=` lets the last segment, which has no slash after it, count.
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            key += '/';
            key.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string asset_media_type(std::string_view requested_path,
                             const std::vector<std::uint8_t>& body) {
    // SVG skips sniffing so that its extension decides; otherwise a recognized signature beats the
    // extension, so PNG bytes requested as "logo.txt" get image/png.
    if (!requested_path.ends_with(".svg"))
        if (auto sniffed = sniffed_media_type(body); sniffed && *sniffed != "text/plain")
            return *sniffed;
    return media_type_by_extension(requested_path);
}

AssetResponse serve_asset(const AssetProvider& assets, std::string_view uri_path) {
    // Only one trailing slash is removed, so "docs/" reaches the lookup as "/docs".
    if (uri_path.ends_with('/'))
        uri_path.remove_suffix(1);
    std::string path = lossy_utf8(percent_decode(uri_path));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    const std::string key = asset_key(path);
    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
    // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html";
    // each one is passed through `asset_key` again, so the bare "index.html" is normalized too.
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("index.html")}) {
        std::string candidate_key = asset_key(candidate);
        auto found = assets.lookup(candidate_key);
        if (!found)
            continue;
        // The type is judged from the requested path, not from the matched key, so "docs" served
        // from "/docs.html" has no dot and falls back to text/html unless the body is sniffed.
        response.mime = asset_media_type(path, *found);
        // HTML matches have invalid UTF-8 replaced; other bodies are moved out unchanged.
        if (candidate_key.ends_with(".html")) {
            std::string text = lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(found->data()), found->size()));
            response.body.assign(text.begin(), text.end());
        } else {
            response.body = std::move(*found);
        }
        return response;
    }
    response.status = 500;
    response.mime = "text/plain";
    std::string text = "asset not found: " + path;
    response.body.assign(text.begin(), text.end());
    return response;
}

} // namespace aerie
