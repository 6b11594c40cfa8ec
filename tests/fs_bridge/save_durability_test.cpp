// The order in which a save reaches the disk, watched with strace in a process of its own: what
// a crash or a power cut at any moment can leave depends on it.
#include "fs_test_helpers.hpp"
#include "platform/child_process.hpp"
#include "test_page.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using namespace kestrune::testing;

// One system call of the trace: its name and its arguments as strace writes them (descriptors
// with the paths they name).
struct SystemCall {
    std::string name;
    std::string arguments;
};

class SaveDurability : public ::testing::Test {
protected:
    void SetUp() override {
        auto probe =
            kestrune::platform::run_captured({{"strace", "-o", "/dev/null", "true"}, {}, {}});
        if (!probe || probe->exit_code != 0)
            GTEST_SKIP() << "strace cannot trace here";
    }

    // The file system calls of one save of `content` to `path`, in order.
    std::vector<SystemCall> traced_save(const std::filesystem::path& path,
                                        const std::string& content) {
        const std::filesystem::path log = dir / "trace.log";
        auto run = kestrune::platform::run_captured(
            {{"strace", "-f", "-qq", "-y", "-o", log.string(), "-e",
              "trace=openat,write,pwrite64,writev,pwritev,copy_file_range,ftruncate,fallocate,"
              "fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat",
              SAVE_FILE_ONCE, path.string(), content},
             {},
             {}});
        EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_bytes : run.error());
        std::vector<SystemCall> calls;
        std::istringstream lines(read_bytes(log));
        std::filesystem::remove(log);
        const std::regex call(R"(^(?:\d+\s+)?([a-z0-9_]+)\((.*))");
        for (std::string line; std::getline(lines, line);)
            if (std::smatch found; std::regex_search(line, found, call))
                calls.push_back({found[1], found[2]});
        return calls;
    }

    // The place of the first call after `from` that `holds`, or the end.
    static std::size_t first(const std::vector<SystemCall>& calls,
                             const std::function<bool(const SystemCall&)>& holds,
                             std::size_t from = 0) {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (holds(calls[i]))
                return i;
        return calls.size();
    }

    static std::function<bool(const SystemCall&)> call_on(const std::string& name,
                                                          const std::string& pattern) {
        return [name, pattern = std::regex(pattern)](const SystemCall& c) {
            return c.name.starts_with(name) && std::regex_search(c.arguments, pattern);
        };
    }

    // `path` as a pattern that matches it alone.
    static std::string escaped(const std::filesystem::path& path) {
        return std::regex_replace(path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    }

    // The trace as text, for a failing expectation.
    static std::string shown(const std::vector<SystemCall>& calls) {
        std::string text;
        for (const auto& c : calls)
            text += c.name + "(" + c.arguments + "\n";
        return text;
    }

    TempDir dir;
};

TEST_F(SaveDurability, ANewFileIsFlushedRenamedAndItsFolderFlushedBeforeTheSaveEnds) {
    for (bool exists : {false, true}) {
        const std::filesystem::path note = dir / "notes" / "note.md";
        if (exists)
            write_bytes(note, "old");
        else
            std::filesystem::create_directories(note.parent_path());
        const auto calls = traced_save(note, "new text");
        const std::string folder = escaped(note.parent_path());
        const std::string beside = folder + R"(/\.note\.md\.[A-Za-z0-9]{6})";

        const std::size_t flushed = first(calls, call_on("fsync", "<" + beside + ">"));
        const std::size_t renamed = first(calls, call_on("rename", beside), flushed);
        const std::size_t folder_flushed =
            first(calls, call_on("fsync", "^\\d+<" + folder + ">"), renamed);
        EXPECT_LT(renamed, calls.size()) << shown(calls);
        EXPECT_LT(folder_flushed, calls.size()) << shown(calls);
        EXPECT_EQ(read_bytes(note), "new text");
        std::filesystem::remove(note);
    }
}

TEST_F(SaveDurability, AHardLinkedFileKeepsItsWholeNewTextBesideItUntilItIsFlushed) {
    const std::filesystem::path note = dir / "a.md";
    write_bytes(note, "the old text of both names");
    std::filesystem::create_hard_link(note, dir / "b.md");
    const auto calls = traced_save(note, "new");
    const std::string escaped_dir = escaped(dir.path());
    const std::string trial = escaped_dir + R"(/\.a\.md\.[A-Za-z0-9]{6})";
    const std::string target = "<" + escaped_dir + R"(/a\.md>)";

    // The copy beside the file is flushed with its name before the file is touched, and
    // removed only once the file's new content has been flushed.
    const std::size_t trial_flushed = first(calls, call_on("fsync", "<" + trial + ">"));
    const std::size_t name_flushed =
        first(calls, call_on("fsync", "^\\d+<" + escaped_dir + ">"), trial_flushed);
    const std::size_t touched = first(calls, [&](const SystemCall& c) {
        return (c.name.find("write") != std::string::npos || c.name == "copy_file_range" ||
                c.name == "ftruncate") &&
               std::regex_search(c.arguments, std::regex(target));
    });
    const std::size_t file_flushed = first(calls, call_on("fsync", "^\\d+" + target), touched);
    const std::size_t removed = first(calls, call_on("unlink", trial));
    EXPECT_LT(name_flushed, touched) << shown(calls);
    EXPECT_LT(file_flushed, removed) << shown(calls);
    EXPECT_LT(removed, calls.size()) << shown(calls);
    EXPECT_EQ(read_bytes(dir / "b.md"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

} // namespace
