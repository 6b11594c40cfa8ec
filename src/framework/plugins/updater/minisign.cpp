#include "framework/plugins/updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <sodium.h>
#include <vector>

namespace aerie::plugins {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                          s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::vector<std::uint8_t>> base64_decoded(std::string_view text) {
    text = trimmed(text);
    // The decoder may not be handed an empty buffer.
    if (text.empty())
        return std::vector<std::uint8_t>();
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The file text behind `text`: itself when it already has the comment line, else its
// Base64 decoding when that gives one.
std::string file_text(std::string_view text) {
    if (trimmed(text).starts_with("untrusted comment:"))
        return std::string(text);
    if (auto decoded = base64_decoded(text)) {
        std::string inner(decoded->begin(), decoded->end());
        if (trimmed(inner).starts_with("untrusted comment:"))
            return inner;
    }
    return std::string(text);
}

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    if (!sodium_ready())
        return error("the signature library cannot start");
    std::string key_file = file_text(text);
    auto lines = lines_of(key_file);
    std::string_view key_line;
    for (auto line : lines)
        if (!line.starts_with("untrusted comment:"))
            key_line = line;
    auto bytes = base64_decoded(key_line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return error("invalid minisign public key");
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                       std::span<const std::uint8_t> data) {
    if (!sodium_ready())
        return error("the signature library cannot start");
    std::string signature_file = file_text(signature);
    auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: "))
        return error("invalid minisign signature");
    auto sig = base64_decoded(lines[1]);
    auto global = base64_decoded(lines[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
        return error("invalid minisign signature");
    bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy)
        return error("unsupported minisign signature algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return error("the signature was made with another key than the configured public key");
    const std::uint8_t* signature_bytes = sig->data() + 10;

    bool verified;
    if (prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature_bytes, digest, sizeof digest,
                                               key.key.data()) == 0;
    } else {
        verified = crypto_sign_verify_detached(signature_bytes, data.data(), data.size(),
                                               key.key.data()) == 0;
    }
    if (!verified)
        return error("the signature does not verify against the configured public key");

    std::string_view trusted_comment = lines[2].substr(std::string_view("trusted comment: ").size());
    std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + 64);
    signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return error("the trusted comment's signature does not verify");
    return success();
}

} // namespace aerie::plugins
