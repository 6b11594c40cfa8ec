// The lookup of the largest embedded asset (streaming decode through 4 KiB windows into a new
// buffer) against the brotli tool decoding the same stream, and against libbrotli's one-shot
// decoder into a ready buffer. run.sh prints the ratios.

#include "lib/embedded_assets.hpp"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so posix_spawnp can hand brotli this process's environment, including the PATH it
// searches.
extern char** environ;

namespace {

// The entry with the longest compressed stream. size is its decoded length, which sets the
// one-shot output buffer and the bytes each benchmark reports.
struct Largest {
    std::string_view key;
    std::span<const std::uint8_t> stream;
    std::size_t size = 0;
};

// Built once, on first use, and shared by all three benchmarks.
const aerie::plugins::EmbeddedAssetTable& table() {
    static const aerie::plugins::EmbeddedAssetTable instance(kestrune::embedded_asset_data());
    return instance;
}

const Largest& largest() {
    // Runs once. Because the comparison is strict, the first of several equally long streams wins.
    // An empty table leaves best with an empty key and stream.
    static const Largest found = [] {
        Largest best;
        for (const auto& [key, stream] : table().entries())
            if (stream.size() > best.stream.size())
                best = {key, stream, 0};
        // One full lookup gives the decoded length. If lookup answers nothing, value_or yields an
        // empty vector, so size is 0 and no bytes are reported.
        best.size = table().lookup(best.key).value_or(std::vector<std::uint8_t>{}).size();
        return best;
    }();
    return found;
}

void BM_TableLookup(benchmark::State& state) {
    const Largest& asset = largest();
    for (auto _ : state)
        benchmark::DoNotOptimize(table().lookup(asset.key));
    // Decoded bytes are counted in all three benchmarks so their throughputs compare directly. For
    // example, 1000 iterations of a 2 MiB asset count about 2 GiB.
    state.SetBytesProcessed(state.iterations() * asset.size);
    state.SetLabel(std::string(asset.key));
}

void BM_OneShotDecode(benchmark::State& state) {
    const Largest& asset = largest();
    // The buffer is allocated once, outside the loop, so only the decode is timed.
    std::vector<std::uint8_t> output(asset.size);
    for (auto _ : state) {
        // The size is reset on each pass because BrotliDecoderDecompress writes the decoded length
        // back through this pointer.
        std::size_t size = output.size();
        BrotliDecoderDecompress(asset.stream.size(), asset.stream.data(), &size, output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * asset.size);
}

void BM_BrotliTool(benchmark::State& state) {
    const Largest& asset = largest();
    // The process id keeps concurrent runs from sharing one file.
    std::filesystem::path stream =
        std::filesystem::temp_directory_path() / ("asset-bench-" + std::to_string(getpid()) + ".br");
    std::ofstream(stream, std::ios::binary)
        .write(reinterpret_cast<const char*>(asset.stream.data()), asset.stream.size());
    std::string file = stream.string();
    // file must outlive the loop, since argv points into its characters.
    char* argv[] = {const_cast<char*>("brotli"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                    file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null, so the decoded bytes are neither printed nor piped back
    // here.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        // A nonzero result means no process started. Breaking out still lets the file be removed
        // below.
        if (posix_spawnp(&pid, "brotli", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("brotli is not installed");
            break;
        }
        int status = 0;
        // Waiting makes each iteration cover the whole tool run. The exit status is not checked.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(stream);
    state.SetBytesProcessed(state.iterations() * asset.size);
}

BENCHMARK(BM_TableLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneShotDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrotliTool)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
