/*
 * Serves the front end's compressed files from static data. A lookup hashes the key, finds its
 * slot through the displacement table and compares the stored key. On a match it decompresses that
 * entry's Brotli stream from the shared blob. Listing the entries and gathering script hashes read
 * the same data without decompressing it.
 */
#include "framework/plugins/embedded_asset_table.hpp"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace aerie::plugins {
namespace {

// Size of both stack windows in brotli_decompress, so each call uses two 4096-byte buffers.
constexpr std::size_t window_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

// Feeds the input in window-sized copies and drains the output one window at a time until the
// decoder reports success. A request for more input after the whole stream was consumed means the
// stream is truncated, and an error result means the data is invalid; both give nothing.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> output;
    // Reserving the compressed size is only a starting guess; the output grows as windows are
    // appended.
    output.reserve(stream.size());
    std::uint8_t input_window[window_size];
    std::uint8_t output_window[window_size];
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input_window;
    while (true) {
        // A new window is loaded only after the decoder has taken every byte of the last one. For
        // example, a 10000-byte stream loads 4096, then 4096, then 1808 bytes.
        if (available_in == 0 && consumed < stream.size()) {
            std::size_t n = std::min(window_size, stream.size() - consumed);
            std::copy_n(stream.data() + consumed, n, input_window);
            consumed += n;
            available_in = n;
            next_in = input_window;
        }
        std::size_t available_out = window_size;
        std::uint8_t* next_out = output_window;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Whatever the result, the bytes the decoder wrote (the window size minus the space still
        // free) are kept before the result is examined.
        output.insert(output.end(), output_window, output_window + (window_size - available_out));
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (consumed == stream.size())
                return std::nullopt;
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        default:
            return std::nullopt;
        }
    }
}

// Every key hashes to some slot, so the stored key must match to reject keys that are not in the
// table. An empty table gives nothing here, which also avoids a modulo by zero.
std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::lookup(std::string_view key) const {
    if (data_.displacements.empty() || data_.entries.empty())
        return std::nullopt;
    AssetKeyHashes hashes = asset_key_hashes(key, data_.hash_key);
    const Displacement& d = data_.displacements[hashes.bucket % data_.displacements.size()];
    const StoredAsset& entry =
        data_.entries[displaced_slot(hashes, d, static_cast<std::uint32_t>(data_.entries.size()))];
    if (entry.key != key)
        return std::nullopt;
    return brotli_decompress(std::span(data_.blob + entry.offset, entry.size));
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
EmbeddedAssetTable::entries() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    all.reserve(data_.entries.size());
    for (const auto& entry : data_.entries)
        all.emplace_back(entry.key, std::span(data_.blob + entry.offset, entry.size));
    return all;
}

// The page's own sources come first, followed by the table-wide script hashes. If several page
// records share the key, only the last one's sources are kept.
std::vector<HashSource> EmbeddedAssetTable::page_script_hashes(std::string_view html_key) const {
    std::vector<HashSource> sources;
    for (const auto& page : data_.page_hashes)
        if (page.key == html_key)
            sources.assign(page.sources.begin(), page.sources.end());
    sources.insert(sources.end(), data_.script_hashes.begin(), data_.script_hashes.end());
    return sources;
}

} // namespace aerie::plugins
