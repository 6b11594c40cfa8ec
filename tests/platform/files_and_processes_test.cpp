/*
 * Checks two platform helpers against the real file system and real child processes: writing a
 * file atomically, and running a program with its outputs captured. Each test makes its own
 * temporary folder through TempDir.
 */
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/os_error.hpp"
#include "test_page.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace kestrune::platform;
using kestrune::testing::TempDir;

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AtomicFile, ReplacesContentKeepingModeAndFollowingLinks) {
    TempDir dir;
    auto file = dir / "note.md";
    ASSERT_TRUE(write_file_atomically(file, "first").ok());
    // The mode is set after the first write, so the second write, made through the link, must
    // carry 0640 over to the new content.
    chmod(file.c_str(), 0640);
    std::filesystem::create_symlink("note.md", dir / "link.md");
    ASSERT_TRUE(write_file_atomically(dir / "link.md", "second").ok());
    EXPECT_EQ(read_all(file), "second");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
    struct stat info;
    stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The third argument gives the mode for a file that does not exist yet.
    ASSERT_TRUE(write_file_atomically(dir / "secret", "s", {0600}).ok());
    stat((dir / "secret").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(AtomicFile, FailureLeavesTargetUntouched) {
    auto missing = write_file_atomically("/nonexistent-folder/x", "data");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), os_error_text(ENOENT));
    TempDir dir;
    auto folder_target = write_file_atomically(dir.path(), "data");
    EXPECT_FALSE(folder_target.ok());
}

TEST(ChildProcess, CapturesBothOutputsAndTheExitCode) {
    auto run = run_captured({{"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, {}, {}});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->stdout_bytes, "out");
    EXPECT_EQ(run->stderr_bytes, "err");
    EXPECT_EQ(run->exit_code, 3);
}

TEST(ChildProcess, SignalEndsGiveOneHundredTwentyEightPlusTheSignal) {
    // The shell kills itself with signal 9, so the expected code is 128 + 9 = 137; "sh" has no
    // slash, so the program must be found by name.
    auto run = run_captured({{"sh", "-c", "kill -9 $$"}, {}, {}});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, 128 + 9);
}

TEST(ChildProcess, StdinIsEmptyAndWorkingDirAndEnvironmentApply) {
    TempDir dir;
    auto run = run_captured({{"sh", "-c", "cat; pwd; echo $ONLY"}, dir.path(), {{"ONLY=yes"}}});
    ASSERT_TRUE(run.ok());
    // canonical, because the folder the child reports has its links resolved, while the temporary
    // path may not.
    EXPECT_EQ(run->stdout_bytes, std::filesystem::canonical(dir.path()).string() + "\nyes\n");
}

TEST(ChildProcess, ProgramThatCannotStartIsAnError) {
    auto run = run_captured({{"/no/such/program"}, {}, {}});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), os_error_text(ENOENT));
}

} // namespace
