#pragma once

#include "framework/core/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace aerie::plugins {

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the key file's text ("untrusted comment: ..." and the key
// line), as that text in Base64 (the form of the updater's settings), or as the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Verifies `data` against a minisign signature given as the signature file's text or that
// text in Base64: the key id must be the key's, the signature (over the data, or over its
// BLAKE2b-512 digest for the prehashed form) must verify, and so must the global signature over
// the signature and its trusted comment.
Status verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                       std::span<const std::uint8_t> data);

// The same for the data of the file behind `fd`, from its start: the digest of the prehashed
// form is taken in pieces, so that a file of any size takes no more memory than a piece; the
// data itself, which the legacy form signs, is mapped from the file.
Status verify_minisign_file(const MinisignPublicKey& key, std::string_view signature, int fd);

} // namespace aerie::plugins
