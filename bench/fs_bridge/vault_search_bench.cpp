// Figures for the vault services on a generated vault of 100,000 files, each against a
// reference measured in the same run: the file-name search and the fallback walk against
// `rg --files`, the file-name score per file, and reading a 100 MB file as Base64 (with its
// answer text) against the system's `base64` tool. Also the fallback walk of a vault of seven
// folders that each hold a link to every other, against `rg --files --follow` (and plain
// `rg --files`) on it, and the memory that reading a 300 MB file with its answer takes at its
// peak. Prints each time and the ratios.

#include "fs_bridge/commands.hpp"
#include "fs_bridge/fallback_walker.hpp"
#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/file_operations.hpp"
#include "fs_bridge/file_reading.hpp"
#include "fs_bridge/vault_search.hpp"
#include "platform/child_process.hpp"
#include "process_status.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrune::fs_bridge;
using kestrune::testing::status_kib;

constexpr int top_folders = 100;
constexpr int sub_folders = 10;
constexpr int files_per_folder = 100;
constexpr std::size_t big_file_bytes = 100u << 20;
const std::vector<std::string> words{"meeting", "Project", "readme", "idea",  "Journal",
                                     "draft",   "todo",    "Plan",   "notes", "summary"};

// A temporary folder, removed with everything in it at the end.
class TemporaryTree {
public:
    TemporaryTree() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
    }
    ~TemporaryTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    std::string tree() const { return root_.string(); }

protected:
    fs::path root_;
};

// The vault of 100,000 notes in 1,000 folders, and one big binary file.
class GeneratedVault : public TemporaryTree {
public:
    GeneratedVault() {
        std::mt19937 random(7);
        for (int t = 0; t < top_folders; ++t) {
            for (int s = 0; s < sub_folders; ++s) {
                fs::path folder = root_ / ("area-" + std::to_string(t)) /
                                  (words[static_cast<std::size_t>(s)] + "-" + std::to_string(s));
                fs::create_directories(folder);
                for (int f = 0; f < files_per_folder; ++f) {
                    const auto& word = words[random() % words.size()];
                    std::ofstream(folder / (word + " " + std::to_string(f) + ".md"));
                }
            }
        }
        std::ofstream big(root_ / "big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < big_file_bytes; done += block.size()) {
            for (auto& c : block)
                c = static_cast<char>(random());
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    std::string big_file() const { return (root_ / "big.bin").string(); }
};

// Seven folders, each with one note and a link to every other folder.
class LinkedVault : public TemporaryTree {
public:
    static constexpr int folders = 7;

    LinkedVault() {
        for (int i = 0; i < folders; ++i) {
            fs::create_directories(folder(i));
            std::ofstream(folder(i) / ("note " + std::to_string(i) + ".md"));
        }
        for (int i = 0; i < folders; ++i)
            for (int j = 0; j < folders; ++j)
                if (i != j)
                    fs::create_directory_symlink(folder(j),
                                                 folder(i) / ("to-" + std::to_string(j)));
    }

private:
    fs::path folder(int i) const { return root_ / ("folder-" + std::to_string(i)); }
};

const GeneratedVault* vault = nullptr;
const LinkedVault* linked = nullptr;
constexpr const char* query = "project 42";

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                real_time[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real_time;
};

void rg_files_on(benchmark::State& state, const std::string& tree, std::vector<std::string> argv) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Exit status 2 reports the loops ripgrep found; the listing is still whole.
        auto run = kestrune::platform::run_captured({argv, tree, {}});
        if (!run || (run->exit_code != 0 && run->exit_code != 2)) {
            state.SkipWithError("rg failed");
            return;
        }
        bytes = run->stdout_bytes.size();
    }
    state.counters["listed_bytes"] = static_cast<double>(bytes);
}

void walk_on(benchmark::State& state, const std::string& tree, std::string_view raw_query) {
    auto skip = walker_skip_set();
    NameQuery name_query = make_name_query(raw_query);
    std::size_t hits = 0;
    for (auto _ : state) {
        std::vector<ScoredHit> found;
        walk_for_file_names(tree, skip, name_query, found);
        hits = found.size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void rg_files(benchmark::State& state) {
    rg_files_on(state, vault->tree(), {"rg", "--files"});
}

void rg_files_follow_linked(benchmark::State& state) {
    rg_files_on(state, linked->tree(), {"rg", "--files", "--follow"});
}

void rg_files_linked(benchmark::State& state) {
    rg_files_on(state, linked->tree(), {"rg", "--files"});
}

// The whole linked vault is walked: without a word to look for, no bound on hits stops it.
void fallback_walk_linked(benchmark::State& state) {
    walk_on(state, linked->tree(), "");
}

// The memory that reading a 300 MB text file and making its answer needs at its peak, above
// what the process held before.
void read_file_peak_memory(benchmark::State& state) {
    fs::path file = fs::path(vault->tree()) / "text-300mb.md";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 300; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    double peak_mb = 0;
    for (auto _ : state) {
        // Writing "5" resets the high-water mark of the process's resident memory.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = static_cast<double>(status_kib("VmRSS"));
        {
            auto answer =
                file_content_answer(read_text_file(file.string()), ContentEncoding::utf8_text);
            benchmark::DoNotOptimize(answer.writer.get());
        }
        peak_mb = (status_kib("VmHWM") - before) / 1024;
    }
    fs::remove(file);
    state.counters["peak_mb"] = peak_mb;
}

void file_name_search(benchmark::State& state) {
    std::size_t hits = 0;
    for (auto _ : state)
        hits = search_vault(vault->tree(), query, 50).size();
    state.counters["hits"] = static_cast<double>(hits);
}

void fallback_walk(benchmark::State& state) {
    walk_on(state, vault->tree(), query);
}

void score_per_file(benchmark::State& state) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(vault->tree()))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().filename().string(),
                               fs::relative(entry.path(), vault->tree()).string());
    NameQuery name_query = make_name_query(query);
    for (auto _ : state)
        for (const auto& [name, path] : files)
            benchmark::DoNotOptimize(file_name_score(name, path, name_query));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
    state.counters["ns_per_file"] = benchmark::Counter(
        static_cast<double>(files.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The file read and its answer's Base64 text written out, as its delivery writes it.
void read_file_base64(benchmark::State& state) {
    for (auto _ : state) {
        auto answer =
            file_content_answer(read_file_bytes(vault->big_file()), ContentEncoding::base64);
        const std::string text = answer.body_bytes();
        benchmark::DoNotOptimize(text.data());
    }
}

// The same answer as fs_read_file makes it and its delivery writes it: the file read piece by
// piece as the Base64 text is written into one reused piece.
void read_file_base64_in_pieces(benchmark::State& state) {
    std::vector<char> piece(1 << 20);
    for (auto _ : state) {
        auto answer = read_file_answer(vault->big_file(), ContentEncoding::base64);
        for (std::size_t offset = 0; offset < answer.writer->length; offset += piece.size()) {
            const std::size_t length = std::min(piece.size(), answer.writer->length - offset);
            if (!answer.writer->write(offset, std::span<char>(piece.data(), length))) {
                state.SkipWithError("the file could not be read");
                return;
            }
        }
        benchmark::DoNotOptimize(piece.data());
    }
}

void base64_tool(benchmark::State& state) {
    for (auto _ : state) {
        auto run = kestrune::platform::run_captured({{"base64", "-w0", vault->big_file()}, {}, {}});
        if (!run || run->exit_code != 0) {
            state.SkipWithError("base64 failed");
            return;
        }
        benchmark::DoNotOptimize(run->stdout_bytes.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GeneratedVault generated;
    vault = &generated;
    LinkedVault linked_vault;
    linked = &linked_vault;
    using Body = void (*)(benchmark::State&);
    const std::vector<std::pair<const char*, Body>> runs{
        {"rg_files", rg_files},
        {"file_name_search", file_name_search},
        {"fallback_walk", fallback_walk},
        {"score_per_file", score_per_file},
        {"read_file_base64", read_file_base64},
        {"read_file_base64_in_pieces", read_file_base64_in_pieces},
        {"base64_tool", base64_tool},
        {"rg_files_linked", rg_files_linked},
        {"rg_files_follow_linked", rg_files_follow_linked},
        {"fallback_walk_linked", fallback_walk_linked}};
    for (const auto& [name, body] : runs)
        benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("read_file_peak_memory", read_file_peak_memory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* reference) {
        auto a = reporter.real_time.find(ours), b = reporter.real_time.find(reference);
        if (a != reporter.real_time.end() && b != reporter.real_time.end() && b->second > 0)
            std::printf("%s / %s: %.2f\n", ours, reference, a->second / b->second);
    };
    std::printf("\nRatios (real time, lower is better):\n");
    ratio("file_name_search", "rg_files");
    ratio("fallback_walk", "rg_files");
    ratio("read_file_base64", "base64_tool");
    ratio("fallback_walk_linked", "rg_files_follow_linked");
    ratio("fallback_walk_linked", "rg_files_linked");
    benchmark::Shutdown();
}
