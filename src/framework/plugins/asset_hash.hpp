#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace aerie::plugins {

// The hash-and-displace scheme of the embedded asset map, shared by the build-time generator
// and the run-time lookup: a key's hashes pick a bucket, and the bucket's displacement pair
// moves the key to its own slot.
struct AssetKeyHashes {
    std::uint32_t bucket;
    std::uint32_t f1;
    std::uint32_t f2;
};

using Displacement = std::array<std::uint32_t, 2>;

constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

constexpr AssetKeyHashes asset_key_hashes(std::string_view key, std::uint64_t hash_key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ mix64(hash_key);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    std::uint64_t a = mix64(h), b = mix64(h ^ 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
            static_cast<std::uint32_t>(b)};
}

constexpr std::uint32_t displaced_slot(const AssetKeyHashes& h, const Displacement& d,
                                       std::uint32_t slots) {
    return static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(d[1]) + static_cast<std::uint64_t>(h.f1) * d[0] + h.f2) %
        slots);
}

} // namespace aerie::plugins
