/*
 * Runs the page's file commands end to end through TestPage calls against real files in a fresh
 * TempDir: fs_read_dir, fs_read_file, fs_write_file, fs_create_dir, fs_move_item and
 * fs_delete_item. The fixture gives each test one page and one directory, and
 * write_beyond_size_limit makes a write fail part of the way by lowering the process's file size
 * limit. The tests fix the answers' shapes and error texts, and that a write replaces a file only
 * once all its content is in hand, keeping symlinks, hard links, modes, pipes and the process
 * umask as they were.
 */
#include "fs_bridge/base64.hpp"
#include "fs_test_helpers.hpp"
#include "test_page.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using aerie::Json;
using namespace kestrune::testing;

class FileCommands : public ::testing::Test {
protected:
    // Joins a path under the test's directory and gives it as a string, the form the commands
    // take.
    std::string at(const std::string& relative) const { return (dir / relative).string(); }

    // Writes 64 KiB to `path` while files may grow to 4 KiB only, so that the write fails part
    // of the way.
    Answer write_beyond_size_limit(const std::string& path) {
        // Ignoring SIGXFSZ makes a write over the limit fail with an error instead of ending the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous;
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        small.rlim_cur = 4096;
        // Only the soft limit is lowered and the hard one stays, so the old limit can be set back
        // afterwards.
        setrlimit(RLIMIT_FSIZE, &small);
        auto answer = page.call("fs_write_file",
                                Json{{"filePath", path}, {"content", std::string(65536, 'n')}});
        // Put back before returning, so later steps of the test can write files of any size again.
        setrlimit(RLIMIT_FSIZE, &previous);
        return answer;
    }

    TestPage page;
    TempDir dir;
};

TEST_F(FileCommands, ReadDirListsEveryEntryWithKeysInOrder) {
    write_bytes(dir / "a.md", "a");
    write_bytes(dir / ".hidden", "h");
    std::filesystem::create_directories(dir / ".obsidian");
    std::filesystem::create_directories(dir / "notes");
    // This symlink to a folder is listed as not a directory, so entries are classed without
    // following links.
    std::filesystem::create_directory_symlink(dir / "notes", dir / "link-to-notes");

    auto listing = page.call("fs_read_dir", Json{{"dirPath", dir.path().string()}});
    ASSERT_TRUE(listing.ok) << listing.error();
    std::set<std::pair<std::string, bool>> seen;
    for (const auto& entry : listing.value) {
        auto name = entry["name"].get<std::string>();
        // Each path is the given folder and the name joined by one slash.
        EXPECT_EQ(entry["path"], dir.path().string() + "/" + name);
        seen.insert({name, entry["isDirectory"].get<bool>()});
    }
    // Hidden entries are listed like any other.
    std::set<std::pair<std::string, bool>> expected{{"a.md", false},
                                                    {".hidden", false},
                                                    {".obsidian", true},
                                                    {"notes", true},
                                                    {"link-to-notes", false}};
    EXPECT_EQ(seen, expected);

    // A trailing slash on dirPath is accepted, and the listing of an empty folder is an empty
    // array.
    auto one = page.call("fs_read_dir", Json{{"dirPath", at("notes") + "/"}});
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.value, Json::array());
    write_bytes(dir / "notes" / "b.md", "b");
    auto listed = page.call("fs_read_dir", Json{{"dirPath", at("notes") + "/"}});
    ASSERT_EQ(listed.value.size(), 1u);
    // The trailing slash of dirPath is not doubled when joined to the name.
    EXPECT_EQ(listed.value[0]["path"], at("notes") + "/b.md"); // no second "/"
}

TEST_F(FileCommands, ReadDirKeyOrderIsNamePathIsDirectory) {
    write_bytes(dir / "x.md", "x");
    std::promise<aerie::InvokeAnswer> body;
    // Built by hand instead of through page.call so the raw body text is seen, which shows the key
    // order that a parsed value would hide.
    aerie::CommandInvocation call{
        aerie::InvokeMessage{aerie::InvokingWebview{"main", "main", true, page.handle()},
                             {},
                             "fs_read_dir",
                             Json{{"dirPath", dir.path().string()}},
                             {}},
        aerie::Resolver([&](aerie::InvokeAnswer a) { body.set_value(std::move(a)); })};
    page.app().invoke(std::move(call));
    auto text = body.get_future().get().body;
    // Keys come in the order name, path, isDirectory, with no spaces.
    EXPECT_EQ(text, "[{\"name\":\"x.md\",\"path\":\"" + at("x.md") + "\",\"isDirectory\":false}]");
}

TEST_F(FileCommands, ReadDirAndReadFileRefuseWhatIsNotThere) {
    write_bytes(dir / "file.md", "text");
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::string command, key, path, error;
    };
    // A missing path gets the command's own message naming it, while a path of the wrong kind
    // passes on the system's error text.
    std::vector<Case> cases{
        {"fs_read_dir", "dirPath", at("missing"), "Directory does not exist: " + at("missing")},
        {"fs_read_dir", "dirPath", at("file.md"), "Not a directory (os error 20)"},
        {"fs_read_file", "filePath", at("missing"), "File does not exist: " + at("missing")},
        {"fs_read_file", "filePath", at("folder"), "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        auto answer = page.call(c.command, Json{{c.key, c.path}});
        EXPECT_FALSE(answer.ok) << c.command << " " << c.path;
        EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.path;
    }
}

TEST_F(FileCommands, ReadFileInBothEncodings) {
    write_bytes(dir / "empty", "");
    write_bytes(dir / "four", std::string("\x00\x01\xFE\xFF", 4));
    write_bytes(dir / "bom.md", "\xEF\xBB\xBFline\r\nnext");
    struct Case {
        std::string file;
        Json encoding;
        Json expected;
    };
    // The encoding name is matched without regard to case; null, an empty string and utf-16 all
    // read the file as text unchanged, byte-order mark and CRLF included, and an empty file gives
    // empty text in either mode.
    std::vector<Case> cases{
        {"empty", "base64", ""},
        {"empty", nullptr, ""},
        {"four", "BASE64", "AAH+/w=="},
        {"four", "bAsE64", "AAH+/w=="},
        {"bom.md", "utf-16", "\xEF\xBB\xBFline\r\nnext"},
        {"bom.md", "", "\xEF\xBB\xBFline\r\nnext"},
    };
    for (const auto& c : cases) {
        auto answer =
            page.call("fs_read_file", Json{{"filePath", at(c.file)}, {"encoding", c.encoding}});
        ASSERT_TRUE(answer.ok) << c.file << ": " << answer.error();
        EXPECT_EQ(answer.value, c.expected) << c.file << " " << c.encoding;
    }
    // Leaving encoding out reads like null.
    auto no_encoding = page.call("fs_read_file", Json{{"filePath", at("bom.md")}});
    EXPECT_EQ(no_encoding.value, "\xEF\xBB\xBFline\r\nnext");
}

TEST_F(FileCommands, ReadFileAnswersForFilesThatNeverEndOrCannotBeHeld) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe", dir / "link-to-pipe");
    write_bytes(dir / "real.md", "real");
    std::filesystem::create_symlink("real.md", dir / "link.md");
    { std::ofstream sparse(dir / "sparse.bin"); }
    ASSERT_EQ(truncate(at("sparse.bin").c_str(), off_t{64} << 30), 0); // 64 GiB, no data
    struct Case {
        std::string path;
        bool ok;
        std::string answer;
    };
    // Named pipes, whether reached directly or through a symlink, and device files are refused by
    // kind before any reading; the sparse file is too big to hold and fails with the system's
    // memory error, while a symlink to a regular file is followed.
    std::vector<Case> cases{
        {at("pipe"), false, "Not a regular file: " + at("pipe")},
        {at("link-to-pipe"), false, "Not a regular file: " + at("link-to-pipe")},
        {"/dev/zero", false, "Not a regular file: /dev/zero"},
        {"/dev/null", false, "Not a regular file: /dev/null"},
        {at("sparse.bin"), false, "Cannot allocate memory (os error 12)"},
        {at("link.md"), true, "real"},
    };
    for (const auto& c : cases) {
        // Each case is read as text and as Base64; only the linked file succeeds, with its content
        // in either form.
        for (Json encoding : {Json(nullptr), Json("base64")}) {
            auto answer =
                page.call("fs_read_file", Json{{"filePath", c.path}, {"encoding", encoding}});
            EXPECT_EQ(answer.ok, c.ok) << c.path;
            if (c.ok)
                EXPECT_EQ(answer.value, encoding.is_null() ? c.answer : "cmVhbA==") << c.path;
            else
                EXPECT_EQ(answer.error(), c.answer) << c.path;
        }
    }
}

TEST_F(FileCommands, ReadFileNamesTheFirstInvalidUtf8Sequence) {
    struct Case {
        std::string bytes, error;
    };
    // A text read names the first bad sequence: an invalid one with its length and start index,
    // one cut off by the end of the file as incomplete.
    std::vector<Case> cases{
        {"caf\xE9!", "invalid utf-8 sequence of 1 bytes from index 3"},
        {"ab\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ok \xF0\x9F\x98", "incomplete utf-8 byte sequence from index 3"},
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case.
        write_bytes(dir / "text.md", c.bytes);
        auto answer = page.call("fs_read_file", Json{{"filePath", at("text.md")}});
        EXPECT_EQ(answer.error(), c.error) << c.bytes;
        // Base64 mode takes any bytes.
        EXPECT_TRUE(
            page.call("fs_read_file", Json{{"filePath", at("text.md")}, {"encoding", "base64"}})
                .ok);
    }
}

TEST_F(FileCommands, ReadFileAsBase64ReadsOnPastTheSizeAFileHadWhenOpened) {
    // The system's status files say they are empty and hold text.
    auto answer =
        page.call("fs_read_file", Json{{"filePath", "/proc/self/status"}, {"encoding", "base64"}});
    ASSERT_TRUE(answer.ok) << answer.error();
    // The answer must itself be canonical Base64 for the decoder.
    auto decoded = kestrune::fs_bridge::base64_decode(answer.value.get<std::string>());
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_TRUE(decoded->starts_with("Name:")) << *decoded;
}

TEST_F(FileCommands, WriteFileCreatesParentsAndReplacesTheWholeFile) {
    // Neither a nor a/b exists yet, and the write must make both.
    auto target = at("a/b/note.md");
    auto answer =
        page.call("fs_write_file", Json{{"filePath", target}, {"content", "line\r\nnext"}});
    ASSERT_TRUE(answer.ok) << answer.error();
    // Success is answered with true.
    EXPECT_EQ(answer.value, true);
    EXPECT_EQ(read_bytes(target), "line\r\nnext");

    // A mode set on the old file must survive the replacement.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(page.call("fs_write_file", Json{{"filePath", target}, {"content", "é"}}).ok);
    EXPECT_EQ(read_bytes(target), "\xC3\xA9");
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);

    // Base64 with white space around it is decoded; the bytes are written unchanged.
    ASSERT_TRUE(page.call("fs_write_file", Json{{"filePath", target},
                                                {"content", " \r\n AAH+/w==\n\t"},
                                                {"encoding", "Base64"}})
                    .ok);
    // The decoded bytes, not the text, land in the file, and the encoding name is again matched
    // without case.
    EXPECT_EQ(read_bytes(target), std::string("\x00\x01\xFE\xFF", 4));
}

TEST_F(FileCommands, WriteFileKeepsTheOldFileWhenRefused) {
    auto target = at("keep.md");
    write_bytes(target, "old content");
    struct Case {
        std::string content, error;
    };
    // White space around Base64 is trimmed, but a line break inside it is a bad symbol, and
    // missing padding is refused too; the decoder's message is the answer and the old file is
    // untouched.
    std::vector<Case> cases{
        {"AAAA\nAAAA", "Invalid symbol 10, offset 4."},
        {"AAAAAAAAAA", "Invalid padding"},
    };
    for (const auto& c : cases) {
        auto answer =
            page.call("fs_write_file",
                      Json{{"filePath", target}, {"content", c.content}, {"encoding", "base64"}});
        EXPECT_EQ(answer.error(), c.error);
        EXPECT_EQ(read_bytes(target), "old content");
    }
    // A refused decode still leaves the parent folders it made.
    auto deep = at("new/deeper/x.bin");
    auto answer = page.call("fs_write_file",
                            Json{{"filePath", deep}, {"content", "A A="}, {"encoding", "base64"}});
    // The space inside the text is the bad symbol, at offset 1.
    EXPECT_EQ(answer.error(), "Invalid symbol 32, offset 1.");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/deeper"));
    EXPECT_FALSE(std::filesystem::exists(deep));

    // A folder at the path, or a file where a parent folder should be, is the system's error.
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(
        page.call("fs_write_file", Json{{"filePath", at("folder")}, {"content", "x"}}).error(),
        "Is a directory (os error 21)");
    // keep.md is a file, so using it as a parent folder fails and its content stays.
    EXPECT_EQ(
        page.call("fs_write_file", Json{{"filePath", at("keep.md/x")}, {"content", "x"}}).error(),
        "File exists (os error 17)");
    EXPECT_EQ(read_bytes(target), "old content");
}

// A large Base64 text is decoded into the file piece by piece; a fault found far into it still
// leaves every kind of file as it was, and answers before any fault of the file's own.
TEST_F(FileCommands, ALargeBase64SaveIsAllOrNothing) {
    std::string bytes;
    // Three MiB of varied bytes, large enough to go into the file in several pieces.
    for (std::size_t i = 0; i < (std::size_t{3} << 20); ++i)
        bytes.push_back(static_cast<char>(i * 31 + (i >> 9)));
    const std::string text = kestrune::fs_bridge::base64_encode(bytes);
    // Replaces the character five from the end with '*', keeping the length, so the fault lies
    // near the very end and shows only late.
    const std::string faulty = text.substr(0, text.size() - 5) + "*" + text.substr(text.size() - 4);
    // The offset in the message is the index of that replaced character.
    const std::string fault = "Invalid symbol 42, offset " + std::to_string(text.size() - 5) + ".";
    auto save = [&](const std::string& path, const std::string& content) {
        return page.call("fs_write_file",
                         Json{{"filePath", path}, {"content", content}, {"encoding", "base64"}});
    };
    write_bytes(dir / "plain.bin", "old plain");
    write_bytes(dir / "linked.bin", "old linked");
    // A hard link to linked.bin shows whether a write changes the shared content.
    std::filesystem::create_hard_link(dir / "linked.bin", dir / "other-name.bin");
    for (const char* name : {"plain.bin", "linked.bin", "new.bin"}) {
        EXPECT_EQ(save(at(name), faulty).error(), fault) << name;
        // Still three entries: no temporary file is left, and new.bin is never made.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << name;
    }
    EXPECT_EQ(read_bytes(dir / "plain.bin"), "old plain");
    EXPECT_EQ(read_bytes(dir / "other-name.bin"), "old linked");
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(save(at("folder"), faulty).error(), fault);

    // Nothing goes into a pipe for a text that does not decode.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    // Opening the read end without blocking lets the save open the pipe for writing; read then
    // gives 0, end of file, when nothing was written and no writer holds it open.
    int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(save(at("pipe"), "AAAA*AAA").error(), "Invalid symbol 42, offset 4.");
    char received[8];
    EXPECT_EQ(read(reader, received, sizeof received), 0);
    close(reader);

    for (const char* name : {"plain.bin", "linked.bin", "new.bin"}) {
        // The valid text then replaces each file, and reaches the other hard-linked name as well.
        ASSERT_EQ(save(at(name), text).value, true) << name;
        EXPECT_EQ(read_bytes(dir / name), bytes) << name;
    }
    EXPECT_EQ(read_bytes(dir / "other-name.bin"), bytes);
}

TEST_F(FileCommands, AWriteThatFailsHalfWayLeavesTheOldFile) {
    auto target = at("big.md");
    write_bytes(target, "old content");
    // The size limit makes the write fail after some bytes; the old content stays.
    EXPECT_EQ(write_beyond_size_limit(target).error(), "File too large (os error 27)");
    EXPECT_EQ(read_bytes(target), "old content");
    // One entry only: no partial or temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(FileCommands, WriteFileGoesThroughLinksAndIntoPipes) {
    write_bytes(dir / "real.md", "old");
    std::filesystem::create_symlink("real.md", dir / "link.md");
    ASSERT_TRUE(
        page.call("fs_write_file", Json{{"filePath", at("link.md")}, {"content", "new"}}).ok);
    // The link stays a link and its target gets the new content.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
    EXPECT_EQ(read_bytes(dir / "real.md"), "new");

    // A pipe at the path is written into, not replaced by a file.
    auto pipe = at("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // With no reader, opening a pipe to write would block or fail, so the read end is opened
    // first.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto answer = page.call("fs_write_file", Json{{"filePath", pipe}, {"content", "through"}});
    EXPECT_EQ(answer.value, true);
    // Zeroed so that the seven bytes read form a terminated string for EXPECT_STREQ.
    char received[16] = {};
    EXPECT_EQ(read(reader, received, sizeof received), 7);
    close(reader);
    EXPECT_STREQ(received, "through");
    // The pipe is still a pipe after the write.
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
}

TEST_F(FileCommands, WriteFileKeepsEveryHardLinkToTheFile) {
    struct Case {
        std::string via, content;
        Json encoding;
        std::string written;
    };
    // Each case writes through one name; afterwards both hard-linked names show the content, the
    // link count stays 2, the earlier mode stays, and no extra entry appears. The cases cover
    // small, large, empty, Base64 and through-symlink writes.
    std::vector<Case> cases{
        {"a.md", "new", nullptr, "new"},
        {"b.md", std::string(100000, 'l'), nullptr, std::string(100000, 'l')},
        {"a.md", "", nullptr, ""},
        {"b.md", " AAH+/w==\n", "base64", std::string("\x00\x01\xFE\xFF", 4)},
        {"symlink.md", "through the link", nullptr, "through the link"},
    };
    for (const auto& c : cases) {
        // A fresh directory per case, so each starts from the same three names and the same old
        // content.
        TempDir links;
        write_bytes(links / "a.md", "the old content of both names");
        chmod((links / "a.md").c_str(), 0640);
        std::filesystem::create_hard_link(links / "a.md", links / "b.md");
        std::filesystem::create_symlink("a.md", links / "symlink.md");
        auto answer = page.call("fs_write_file", Json{{"filePath", (links / c.via).string()},
                                                      {"content", c.content},
                                                      {"encoding", c.encoding}});
        ASSERT_EQ(answer.value, true) << c.via << ": " << answer.error();
        EXPECT_EQ(read_bytes(links / "a.md"), c.written) << c.via;
        EXPECT_EQ(read_bytes(links / "b.md"), c.written) << c.via;
        EXPECT_EQ(std::filesystem::hard_link_count(links / "a.md"), 2u) << c.via;
        struct stat info;
        ASSERT_EQ(stat((links / "b.md").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << c.via;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(links.path()), {}), 3) << c.via;
    }
}

TEST_F(FileCommands, AWriteToALinkedFileThatCannotBeDoneWholeLeavesTheOldContent) {
    write_bytes(dir / "a.md", "old content");
    std::filesystem::create_hard_link(dir / "a.md", dir / "b.md");
    // The same failing write, through one of two hard-linked names.
    EXPECT_EQ(write_beyond_size_limit(at("a.md")).error(), "File too large (os error 27)");
    EXPECT_EQ(read_bytes(dir / "a.md"), "old content");
    EXPECT_EQ(read_bytes(dir / "b.md"), "old content");
    // Both names keep the old content, and no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(FileCommands, WriteFileRefusesAReadOnlyFileItMayNotOpen) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file";
    auto target = at("ro.md");
    write_bytes(target, "old");
    chmod(target.c_str(), 0444);
    // The write is refused with the system's error instead of replacing the file under another
    // name, so the old content stays.
    EXPECT_EQ(page.call("fs_write_file", Json{{"filePath", target}, {"content", "new"}}).error(),
              "Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(target), "old");
}

// The umask of the process, as the system reports it.
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // 0777 when no such line is found, which the test's check for 022 then rejects.
    return 0777;
}

TEST_F(FileCommands, SavesAtOnceOnManyWorkersKeepTheUmaskAndObeyIt) {
    // Sets 022 and keeps the old mask to put back after the saves.
    const mode_t previous = umask(022);
    std::vector<std::future<Answer>> saves;
    // Four hundred saves at once, each into its own new folder, so many workers make folders and
    // files together.
    for (int i = 0; i < 400; ++i)
        saves.push_back(page.call_async(
            "fs_write_file",
            Json{{"filePath", at("new-" + std::to_string(i) + "/note.md")}, {"content", "x"}}));
    for (auto& save : saves)
        EXPECT_EQ(save.get().value, true);
    // No save may leave the process umask changed.
    EXPECT_EQ(process_umask(), 022u);
    umask(previous);
    int wider = 0;
    for (int i = 0; i < 400; ++i) {
        struct stat folder, file;
        ASSERT_EQ(stat(at("new-" + std::to_string(i)).c_str(), &folder), 0);
        ASSERT_EQ(stat(at("new-" + std::to_string(i) + "/note.md").c_str(), &file), 0);
        // Counts any folder not at 0755 or file not at 0644, the modes a 022 umask gives newly
        // made folders and files.
        wider += (folder.st_mode & 07777) != 0755 || (file.st_mode & 07777) != 0644;
    }
    EXPECT_EQ(wider, 0) << "of 400 saves into new folders";
}

TEST_F(FileCommands, CreateDeleteAndMove) {
    auto made = page.call("fs_create_dir", Json{{"dirPath", at("x/y/z")}});
    EXPECT_EQ(made.value, true);
    // Making a folder that already exists succeeds.
    EXPECT_EQ(page.call("fs_create_dir", Json{{"dirPath", at("x/y")}}).value, true);
    write_bytes(dir / "file", "f");
    // A file at the path, or a file as a parent, gives the system's error.
    EXPECT_EQ(page.call("fs_create_dir", Json{{"dirPath", at("file")}}).error(),
              "File exists (os error 17)");
    EXPECT_EQ(page.call("fs_create_dir", Json{{"dirPath", at("file/sub")}}).error(),
              "Not a directory (os error 20)");

    // Moves: a missing source creates nothing; a destination file is replaced; missing
    // folders of the destination are made first.
    EXPECT_EQ(
        page.call("fs_move_item", Json{{"srcPath", at("nope")}, {"destPath", at("m/n/o")}}).value,
        false);
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));
    write_bytes(dir / "target", "old");
    EXPECT_EQ(
        page.call("fs_move_item", Json{{"srcPath", at("file")}, {"destPath", at("target")}}).value,
        true);
    // The destination file was replaced by the moved one.
    EXPECT_EQ(read_bytes(dir / "target"), "f");
    EXPECT_EQ(
        page.call("fs_move_item", Json{{"srcPath", at("x")}, {"destPath", at("m/n/x")}}).value,
        true);
    // The whole tree moved with its folder, into parent folders made for it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "m/n/x/y/z"));

    // Deletes: missing is false; a read-only file and a whole tree go.
    EXPECT_EQ(page.call("fs_delete_item", Json{{"targetPath", at("nope")}}).value, false);
    // A read-only file is still deleted, since removing it depends on the folder's permission, not
    // the file's.
    chmod(at("target").c_str(), 0444);
    EXPECT_EQ(page.call("fs_delete_item", Json{{"targetPath", at("target")}}).value, true);
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
    write_bytes(dir / "m/n/x/y/z/deep.md", "d");
    // Deleting a folder removes everything under it.
    EXPECT_EQ(page.call("fs_delete_item", Json{{"targetPath", at("m")}}).value, true);
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));
}

TEST_F(FileCommands, DeletingALinkToAFolderLeavesTheFolder) {
    write_bytes(dir / "real/kept.md", "k");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // Only the link goes; the folder it pointed to keeps its file.
    EXPECT_EQ(page.call("fs_delete_item", Json{{"targetPath", at("link")}}).value, true);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(read_bytes(dir / "real/kept.md"), "k");
}

TEST_F(FileCommands, ArgumentsAreCheckedBeforeAnyFileWork) {
    auto answer = page.call("fs_write_file", Json{{"filePath", at("p/q.md")}, {"content", 5}});
    // The type error names the argument and the command, and since arguments are checked first,
    // the parent folder p is never made.
    EXPECT_EQ(answer.error(),
              "invalid args `content` for command `fs_write_file`: invalid type: integer `5`, "
              "expected a string");
    EXPECT_FALSE(std::filesystem::exists(dir / "p"));
}

} // namespace
