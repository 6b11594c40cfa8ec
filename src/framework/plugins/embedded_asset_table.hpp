#pragma once

#include "framework/core/context.hpp"
#include "framework/plugins/asset_hash.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace aerie::plugins {

// One file of the table: its key and where its Brotli stream lies in the table's blob.
struct StoredAsset {
    std::string_view key;
    std::uint32_t offset;
    std::uint32_t size;
};

struct PageHashes {
    std::string_view key;
    std::span<const HashSource> sources;
};

// The static data the build generates from the front end's files. `entries` are in slot
// order: a key's slot is found through `displacements` with `hash_key`.
struct EmbeddedAssetData {
    std::uint64_t hash_key = 0;
    std::span<const Displacement> displacements;
    std::span<const StoredAsset> entries;
    const std::uint8_t* blob = nullptr;
    std::span<const HashSource> script_hashes;
    std::span<const PageHashes> page_hashes;
};

// The front end's files, kept compressed and decompressed on every lookup.
class EmbeddedAssetTable final : public AssetProvider {
public:
    explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {}

    void on_start(const ApplicationHandle&) const override {}
    std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
    entries() const override;
    std::vector<HashSource> page_script_hashes(std::string_view html_key) const override;

private:
    EmbeddedAssetData data_;
};

// Decompresses one complete Brotli stream through 4 KiB input and output windows; nothing
// for a stream that is truncated or invalid.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

} // namespace aerie::plugins
