/*
 * Tests append_log_line and the installer_write_log command built on it. Each call appends the
 * line plus a line feed, creates a missing file with mode 0600 and keeps what an existing file
 * holds. It answers false for a symbolic link, a file owned by another user, a FIFO or a missing
 * parent folder, and the targets it refuses keep their content. The command test writes to the
 * real install_log_path shared with other runs, so it tags its lines with the process id and a
 * random number and then searches the whole file for them.
 */
#include "installer/install_log.hpp"
#include "test_page.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kestrune::installer::append_log_line;
using kestrune::testing::TempDir;
using kestrune::testing::TestPage;

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(InstallLog, AppendsEachLineWithALineFeedToAnOwnerOnlyFile) {
    TempDir dir;
    auto log = dir / "install.log";
    EXPECT_TRUE(append_log_line(log, "a"));
    EXPECT_TRUE(append_log_line(log, "b"));
    EXPECT_EQ(read_all(log), "a\nb\n");
    struct stat info;
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto existing = dir / "existing.log";
    write_all(existing, "earlier\n");
    EXPECT_TRUE(append_log_line(existing, "later"));
    EXPECT_EQ(read_all(existing), "earlier\nlater\n");
}

TEST(InstallLog, RefusesWhatItMustNotWriteThrough) {
    TempDir dir;
    auto target = dir / "target";
    write_all(target, "kept");

    auto link = dir / "link.log";
    std::filesystem::create_symlink(target, link);
    // Writing through the link is refused, and the check at the end shows that its target still
    // reads "kept".
    EXPECT_FALSE(append_log_line(link, "x"));

    auto foreign = dir / "foreign.log";
    write_all(foreign, "kept");
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // chown to another user must succeed for this test to run, so it needs the rights to change a
    // file's owner.
    ASSERT_EQ(chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_FALSE(append_log_line(foreign, "x"));

    auto fifo = dir / "fifo.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(append_log_line(fifo, "x"));

    // The missing parent folder is not created on the way.
    EXPECT_FALSE(append_log_line(dir / "missing" / "install.log", "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    EXPECT_EQ(read_all(target), "kept");
    EXPECT_EQ(read_all(foreign), "kept");
}

TEST(InstallLog, CommandAppendsToTheSharedLog) {
    std::string marker =
        "kestrune-test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    TestPage page;
    auto first = page.call("installer_write_log", aerie::Json{{"line", marker + " a"}});
    auto second = page.call("installer_write_log", aerie::Json{{"line", marker + " b"}});
    ASSERT_TRUE(first.ok && second.ok);
    // A refused first write is reported with the log path, because an existing file owned by
    // another user is refused as the foreign case above shows.
    ASSERT_EQ(first.value, true) << "is " << kestrune::installer::install_log_path
                                 << " another user's file?";
    EXPECT_EQ(second.value, true);
    EXPECT_NE(
        read_all(kestrune::installer::install_log_path).find(marker + " a\n" + marker + " b\n"),
        std::string::npos);
    // The argument must be named line, so a text member alone is rejected.
    EXPECT_FALSE(page.call("installer_write_log", aerie::Json{{"text", "x"}}).ok);
}

} // namespace
