// What the updater reads from its endpoint: a signature accepted for the package binds it to
// that package and nothing else; a public key read back from the line written for it is the
// same key; a version read back from its text is the same version, and versions are ordered.
#include "framework/core/semver.hpp"
#include "framework/plugins/updater/minisign.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>
#include <string>

namespace {

using namespace aerie;
using namespace aerie::plugins;

// A key made for this target with `minisign -G`; corpus/update_document holds signatures of
// `package` made with its secret key, which is not kept.
constexpr std::string_view public_key_text =
    "untrusted comment: minisign public key 3A09686288CCD66\n"
    "RWRmzYwohpagAxOTfVgnWbWGXtNyvV8DCfEK+SGdB+hjpez0jdcrVYGr\n";
constexpr std::string_view package = "the update package\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string key_line(const MinisignPublicKey& key) {
    std::string raw = "Ed";
    raw.append(key.key_id.begin(), key.key_id.end());
    raw.append(key.key.begin(), key.key.end());
    std::string line(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(line.data(), line.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_ORIGINAL);
    line.resize(line.find('\0'));
    return line;
}

bool same_version(const SemVer& a, const SemVer& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
           a.pre_release == b.pre_release && a.build == b.build;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MinisignPublicKey key = [] {
        if (sodium_init() < 0)
            std::abort();
        auto parsed = parse_minisign_public_key(public_key_text);
        FUZZ_PROPERTY(parsed.ok());
        return *parsed;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);

    if (verify_minisign(key, input, bytes_of(package)).ok()) {
        std::string other(package);
        other.back() = '!';
        FUZZ_PROPERTY(!verify_minisign(key, input, bytes_of(other)).ok());
    }

    if (auto parsed = parse_minisign_public_key(input)) {
        auto again = parse_minisign_public_key(key_line(*parsed));
        FUZZ_PROPERTY(again && again->key_id == parsed->key_id && again->key == parsed->key);
    }

    FuzzedDataProvider halves(data, size);
    std::string first = halves.ConsumeRandomLengthString();
    std::string second = halves.ConsumeRemainingBytesAsString();
    auto a = parse_semver(first);
    auto b = parse_semver(second);
    for (const auto* version : {&a, &b})
        if (*version) {
            auto again = parse_semver(to_string(**version));
            FUZZ_PROPERTY(again && same_version(*again, **version));
            FUZZ_PROPERTY(compare_semver(**version, **version) == std::strong_ordering::equal);
        }
    if (a && b) {
        auto forward = compare_semver(*a, *b);
        auto backward = compare_semver(*b, *a);
        FUZZ_PROPERTY((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0));
    }
    return 0;
}
