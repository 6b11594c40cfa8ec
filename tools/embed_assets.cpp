// Build-time generator of the embedded asset table: compresses every file below a folder with
// Brotli into one blob and writes C++ source holding the keys, a perfect-hash map over them,
// and the SHA-256 hash sources of the scripts.
//
//   embed_assets <folder> <output.cpp> <output.bin> <namespace> <function>
//
// The source defines `aerie::plugins::EmbeddedAssetData <namespace>::<function>()`; the blob
// is linked in through the assembler, so the source stays small whatever the assets weigh.

#include "framework/plugins/asset_hash.hpp"

#include <algorithm>
#include <brotli/encode.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sodium.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using aerie::plugins::Displacement;

namespace {

struct Asset {
    std::string key;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string script_hash;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string brotli_compress(const std::string& bytes) {
    // Maximum quality costs much time on large files that hardly shrink (images, sounds).
    int quality = bytes.size() <= (1u << 20) ? BROTLI_MAX_QUALITY : 9;
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0)
        size = bytes.size() + 1024;
    std::string stream(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(stream.data()))) {
        std::cerr << "embed_assets: brotli compression failed\n";
        std::exit(1);
    }
    stream.resize(size);
    return stream;
}

std::string script_hash_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char
        base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

// `text` escaped for the inside of a C++ string literal.
std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string cpp_string(std::string_view text) {
    return "\"" + escaped(text) + "\"";
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

struct PerfectHash {
    std::uint64_t hash_key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slot_of_asset;
};

// Places every key in a slot of its own: the largest buckets first, each with the first
// displacement pair that lands all its keys on free slots.
std::optional<PerfectHash> try_perfect_hash(const std::vector<Asset>& assets,
                                            std::uint64_t hash_key) {
    const auto slots = static_cast<std::uint32_t>(assets.size());
    const std::size_t bucket_count = (assets.size() + 4) / 5;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    std::vector<aerie::plugins::AssetKeyHashes> hashes;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        hashes.push_back(aerie::plugins::asset_key_hashes(assets[i].key, hash_key));
        buckets[hashes.back().bucket % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t i = 0; i < bucket_count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    PerfectHash result{hash_key, std::vector<Displacement>(bucket_count, Displacement{0, 0}),
                       std::vector<std::size_t>(assets.size())};
    std::vector<bool> taken(slots, false);
    for (std::size_t bucket : order) {
        bool placed = false;
        for (std::uint32_t d0 = 0; d0 < slots && !placed; ++d0)
            for (std::uint32_t d1 = 0; d1 < slots && !placed; ++d1) {
                std::vector<std::uint32_t> chosen;
                for (std::size_t asset : buckets[bucket]) {
                    std::uint32_t slot =
                        aerie::plugins::displaced_slot(hashes[asset], {d0, d1}, slots);
                    if (taken[slot] ||
                        std::find(chosen.begin(), chosen.end(), slot) != chosen.end())
                        break;
                    chosen.push_back(slot);
                }
                if (chosen.size() != buckets[bucket].size())
                    continue;
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    taken[chosen[k]] = true;
                    result.slot_of_asset[buckets[bucket][k]] = chosen[k];
                }
                result.displacements[bucket] = {d0, d1};
                placed = true;
            }
        if (!placed)
            return std::nullopt;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr
            << "usage: embed_assets <folder> <output.cpp> <output.bin> <namespace> <function>\n";
        return 2;
    }
    if (sodium_init() < 0)
        return 1;
    const fs::path folder = argv[1], source_path = argv[2], blob_path = fs::absolute(argv[3]);
    const std::string name_space = argv[4], function = argv[5];

    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<Asset> assets;
    std::string blob;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> stream_of_content;
    for (const auto& file : files) {
        auto bytes = read_file(file);
        if (!bytes) {
            std::cerr << "embed_assets: cannot read " << file << "\n";
            return 1;
        }
        Asset asset;
        asset.key = "/" + fs::relative(file, folder).generic_string();
        auto [known, added] = stream_of_content.try_emplace(*bytes);
        if (added) {
            std::string stream = brotli_compress(*bytes);
            known->second = {static_cast<std::uint32_t>(blob.size()),
                             static_cast<std::uint32_t>(stream.size())};
            blob += stream;
        }
        std::tie(asset.offset, asset.size) = known->second;
        if (asset.key.ends_with(".js"))
            asset.script_hash = script_hash_source(*bytes);
        assets.push_back(std::move(asset));
    }

    std::optional<PerfectHash> map;
    for (std::uint64_t hash_key = 1; !map && !assets.empty(); ++hash_key)
        map = try_perfect_hash(assets, hash_key);
    std::vector<const Asset*> slots(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i)
        slots[map->slot_of_asset[i]] = &assets[i];

    std::ofstream(blob_path, std::ios::binary) << blob << '\0';

    const std::string blob_symbol = name_space + "_" + function + "_blob";
    std::ostringstream out;
    out << "// Written by tools/embed_assets from " << cpp_string(folder.generic_string())
        << "; do not edit.\n"
        << "// Blob " << sha256_hex(blob) << "\n"
        << "#include \"framework/plugins/embedded_asset_table.hpp\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.global " << blob_symbol << "\\n"
        << blob_symbol << ":\\n.incbin \\\"" << escaped(escaped(blob_path.string()))
        << "\\\"\\n.previous\\n\");\n"
        << "extern \"C\" const std::uint8_t " << blob_symbol << "[];\n\n"
        << "namespace {\n\n";
    if (!assets.empty()) {
        out << "constexpr aerie::plugins::Displacement displacements[] = {\n";
        for (const auto& d : map->displacements)
            out << "    {" << d[0] << "u, " << d[1] << "u},\n";
        out << "};\n\nconstexpr aerie::plugins::StoredAsset entries[] = {\n";
        for (const Asset* asset : slots)
            out << "    {" << cpp_string(asset->key) << ", " << asset->offset << "u, "
                << asset->size << "u},\n";
        out << "};\n\n";
    }
    std::vector<const Asset*> scripts;
    for (const auto& asset : assets)
        if (!asset.script_hash.empty())
            scripts.push_back(&asset);
    if (!scripts.empty()) {
        out << "constexpr aerie::HashSource script_hashes[] = {\n";
        for (const Asset* script : scripts)
            out << "    {aerie::HashSource::Kind::script, " << cpp_string(script->script_hash)
                << "},\n";
        out << "};\n\n";
    }
    out << "} // namespace\n\nnamespace " << name_space << " {\n\n"
        << "aerie::plugins::EmbeddedAssetData " << function << "() {\n"
        << "    aerie::plugins::EmbeddedAssetData data;\n"
        << "    data.hash_key = " << (assets.empty() ? 0 : map->hash_key) << "u;\n";
    if (!assets.empty())
        out << "    data.displacements = displacements;\n    data.entries = entries;\n";
    out << "    data.blob = " << blob_symbol << ";\n";
    if (!scripts.empty())
        out << "    data.script_hashes = script_hashes;\n";
    out << "    return data;\n}\n\n} // namespace " << name_space << "\n";

    // Rewrite the source only when it changes, so an unchanged table is not compiled again.
    if (read_file(source_path) != out.str())
        std::ofstream(source_path, std::ios::binary) << out.str();
    return 0;
}
