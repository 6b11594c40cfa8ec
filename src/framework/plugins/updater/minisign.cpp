/*
 * Reads minisign public keys and signatures and checks data against them with libsodium. Key and
 * signature text may be the file itself or the Base64 of the whole file; file_text unwraps either,
 * and lines_of splits it into trimmed, non-blank lines. read_signature checks the four-line
 * layout, the algorithm and the key id. verify_signed then checks the Ed25519 signature over the
 * data (or over its BLAKE2b-512 digest in the prehashed form) and the global signature over the
 * signature and trusted comment. verify_minisign works on bytes in memory, and
 * verify_minisign_file works on a file descriptor.
 */
#include "framework/plugins/updater/minisign.hpp"

#include "platform/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace aerie::plugins {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Returns nothing for invalid Base64, and line breaks inside the text are skipped. An output
// buffer of text.size() bytes is enough, since Base64 decodes to fewer bytes than it has
// characters.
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

// Because blank lines are dropped and line ends trimmed, CRLF endings and trailing newlines do not
// change the line counts checked below.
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
    // sodium_init returns 0, or 1 when it has already run, and -1 on failure; the static runs it
    // only once, at the first call.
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
    // The key is the last line that is not a comment; if there is none, the empty line decodes to
    // zero bytes and fails the size check.
    for (auto line : lines)
        if (!line.starts_with("untrusted comment:"))
            key_line = line;
    auto bytes = base64_decoded(key_line);
    // 42 bytes: the algorithm "Ed", an 8-byte key id at offset 2 and the 32-byte Ed25519 key at
    // offset 10.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return error("invalid minisign public key");
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

namespace {

// A signature file's parts, its key id checked against the key's.
struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, crypto_sign_BYTES> bytes{};
    std::string trusted_comment;
    std::vector<std::uint8_t> global;
};

Result<Signature> read_signature(const MinisignPublicKey& key, std::string_view signature) {
    if (!sodium_ready())
        return error("the signature library cannot start");
    std::string signature_file = file_text(signature);
    auto lines = lines_of(signature_file);
    // The layout is untrusted comment, signature, trusted comment, global signature; any other
    // count of non-blank lines is refused.
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: "))
        return error("invalid minisign signature");
    auto sig = base64_decoded(lines[1]);
    auto global = base64_decoded(lines[3]);
    // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
        return error("invalid minisign signature");
    Signature read;
    // "ED" signs the BLAKE2b-512 digest of the data, while "Ed" signs the data itself.
    read.prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!read.prehashed && !legacy)
        return error("unsupported minisign signature algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return error("the signature was made with another key than the configured public key");
    std::copy_n(sig->begin() + 10, crypto_sign_BYTES, read.bytes.begin());
    // The comment is kept byte for byte after its prefix, since the global signature covers
    // exactly these bytes.
    read.trusted_comment = lines[2].substr(std::string_view("trusted comment: ").size());
    read.global = std::move(*global);
    return read;
}

// Checks the signature over `message` (the data, or its digest for the prehashed form) and
// the global signature over the signature and its trusted comment.
Status verify_signed(const MinisignPublicKey& key, const Signature& signature,
                     std::span<const std::uint8_t> message) {
    if (crypto_sign_verify_detached(signature.bytes.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return error("the signature does not verify against the configured public key");
    // The global signature's message is the 64 signature bytes followed by the trusted comment.
    std::vector<std::uint8_t> signed_comment(signature.bytes.begin(), signature.bytes.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global.data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0)
        return error("the trusted comment's signature does not verify");
    return success();
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// The BLAKE2b-512 digest of the file behind `fd`, read in pieces from its start.
Result<Digest> file_digest(int fd) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    // pread reads at explicit offsets, so the descriptor's own position is neither used nor moved;
    // an interrupted read is retried at the same offset, and a read of 0 bytes marks the end.
    for (off_t offset = 0;;) {
        const ssize_t got = pread(fd, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return error("the update package cannot be read: " +
                         kestrune::platform::last_os_error_text());
        if (got == 0)
            break;
        crypto_generichash_update(&state, piece.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    Digest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

} // namespace

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                       std::span<const std::uint8_t> data) {
    auto read = read_signature(key, signature);
    if (!read)
        return std::move(read).take_error();
    if (!read->prehashed)
        return verify_signed(key, *read, data);
    Digest digest;
    // The digest uses the same 64-byte unkeyed BLAKE2b as file_digest.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return verify_signed(key, *read, digest);
}

Status verify_minisign_file(const MinisignPublicKey& key, std::string_view signature, int fd) {
    auto read = read_signature(key, signature);
    if (!read)
        return std::move(read).take_error();
    if (read->prehashed) {
        auto digest = file_digest(fd);
        if (!digest)
            return std::move(digest).take_error();
        return verify_signed(key, *read, *digest);
    }
    // The legacy form signs the whole data, so the file is mapped in full rather than read in
    // pieces.
    struct stat info;
    if (fstat(fd, &info) != 0)
        return error("the update package cannot be read: " +
                     kestrune::platform::last_os_error_text());
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file is checked as an empty message.
    if (size == 0)
        return verify_signed(key, *read, {});
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return error("the update package cannot be read: " +
                     kestrune::platform::last_os_error_text());
    auto verified = verify_signed(key, *read, {static_cast<const std::uint8_t*>(mapped), size});
    // The mapping is removed after the check, whichever way the check came out.
    munmap(mapped, size);
    return verified;
}

} // namespace aerie::plugins
