/*
 * Tests the one-time copy of legacy data files into the program's data folder. Each test builds a
 * home of its own with files in up to six legacy folders and runs migrate_legacy_data through a
 * TestPage handle. It then checks the captured standard output line by line, along with the copied
 * bytes and file modes. The fixture points HOME and XDG_DATA_HOME at temporary folders and unsets
 * USERPROFILE for its whole lifetime, so every test starts from an empty data folder.
 */
#include "lib/migration.hpp"
#include "test_page.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TempDir;
using kestrune::testing::TestPage;

// Makes the parent folders first, since legacy folders are nested several levels deep; the
// temporary stream writes and closes the file before the call returns.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened fails the current test and reads as empty, so a missing copy shows
// up both as a failure and as a mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The exact line the migration prints for each copied file; tests join these in the order the
// files are copied.
std::string migrated_line(const std::string& name) {
    return "[Migration] Successfully migrated " + name + " to Aerie app data dir\n";
}

// A home and a data folder of the test's own; `migrate` runs the hook and answers what it
// printed.
class Migration : public ::testing::Test {
protected:
    // Numbers are one-based and follow the order in which the folders are searched, so legacy(1)
    // is the first entry under the test home and legacy(6) the last; a number outside 1 to 6 reads
    // past the array.
    fs::path legacy(int number) const {
        static const char* const folders[] = {"Library/Application Support/Kestrune",
                                              "Library/Application Support/kestrune-desktop",
                                              "AppData/Roaming/Kestrune",
                                              "AppData/Roaming/kestrune-desktop",
                                              ".config/Kestrune",
                                              ".config/kestrune-desktop"};
        return home_ / folders[number - 1];
    }
    fs::path data_file(const std::string& name) const { return data_dir_ / name; }

    // The migration must report success in every test; the returned text is all it wrote to
    // standard output, empty when nothing was copied.
    std::string migrate() {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(kestrune::migrate_legacy_data(page_.handle()).ok());
        return ::testing::internal::GetCapturedStdout();
    }

    TempDir home_;
    TempDir data_home_;
    // Declared after data_home_ so that folder exists when this path is built; the migration
    // itself is expected to create the subfolder.
    fs::path data_dir_ = data_home_ / "com.kestrune.app";
    // The environment settings come before page_, so they are in place when the page is built and
    // restored only after it is destroyed.
    ScopedEnv home_env_{"HOME", home_.path().string()};
    // With USERPROFILE unset, only HOME decides where the legacy folders are, unless a test sets
    // it.
    ScopedEnv userprofile_env_{"USERPROFILE", std::nullopt};
    ScopedEnv data_env_{"XDG_DATA_HOME", data_home_.path().string()};
    TestPage page_;
};

TEST_F(Migration, WithoutLegacyFilesNothingIsCopiedButTheDataFolderIsMadePrivate) {
    // Only the folder exists, so nothing is printed, yet the data folder must still be created as
    // a directory with owner-only mode 0700 and left empty.
    fs::create_directories(legacy(2)); // a legacy folder that holds none of the files
    EXPECT_EQ(migrate(), "");
    struct stat info {};
    ASSERT_EQ(stat(data_dir_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(data_dir_));
}

TEST_F(Migration, FirstFolderHoldingAFileSuppliesItAndASecondStartCopiesNothing) {
    // Each file comes from the lowest-numbered folder that holds it: gateway_key.dat from 1 over
    // 4, gateway_port.json from 4 over 6 (9100, not 9200), tokens.dat only from 6; lines follow
    // file order, not folder order, and copies get mode 0600.
    write_file(legacy(1) / "gateway_key.dat", "key-from-1");
    write_file(legacy(4) / "gateway_key.dat", "key-from-4");
    write_file(legacy(4) / "gateway_port.json", "9100");
    write_file(legacy(6) / "tokens.dat", "tokens-from-6");
    write_file(legacy(6) / "gateway_port.json", "9200");

    EXPECT_EQ(migrate(), migrated_line("gateway_key.dat") + migrated_line("gateway_port.json") +
                             migrated_line("tokens.dat"));
    EXPECT_EQ(read_file(data_file("gateway_key.dat")), "key-from-1");
    EXPECT_EQ(read_file(data_file("gateway_port.json")), "9100");
    EXPECT_EQ(read_file(data_file("tokens.dat")), "tokens-from-6");
    struct stat info {};
    ASSERT_EQ(stat(data_file("gateway_key.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second run finds every target present and prints nothing, and the sources are left in
    // place.
    EXPECT_EQ(migrate(), "");
    EXPECT_EQ(read_file(data_file("gateway_key.dat")), "key-from-1");
    // The legacy copies stay where they were.
    EXPECT_EQ(read_file(legacy(4) / "gateway_key.dat"), "key-from-4");
}

TEST_F(Migration, AnExistingTargetIsNeverReplaced) {
    // An empty file already at the target counts as present: the larger legacy copy is not taken,
    // and only the missing gateway_port.json is printed.
    write_file(data_file("tokens.dat"), "");
    write_file(legacy(3) / "tokens.dat", "newer and larger");
    write_file(legacy(3) / "gateway_port.json", "9100");
    EXPECT_EQ(migrate(), migrated_line("gateway_port.json"));
    EXPECT_EQ(read_file(data_file("tokens.dat")), "");
}

TEST_F(Migration, UnreadableSourceIsSkippedForTheNextFolderThatHoldsTheFile) {
    // A directory named tokens.dat cannot be copied as a file, so the search goes on to folder 5
    // and prints only that copy.
    fs::create_directories(legacy(1) / "tokens.dat"); // exists, but cannot be copied
    write_file(legacy(5) / "tokens.dat", "from-5");
    EXPECT_EQ(migrate(), migrated_line("tokens.dat"));
    EXPECT_EQ(read_file(data_file("tokens.dat")), "from-5");
}

TEST_F(Migration, HomeFolderComesFromHomeAndFromUserprofileOnlyWhenHomeIsUnset) {
    // The profile holds a file in the third folder's layout, while HOME stays the fixture's home,
    // which has no legacy folders.
    TempDir profile;
    write_file(profile / "AppData/Roaming/Kestrune/gateway_key.dat", "from-profile");
    ScopedEnv userprofile("USERPROFILE", profile.path().string());
    {
        // A home without legacy folders wins over a profile that has them.
        EXPECT_EQ(migrate(), "");
    }
    {
        // With HOME set to this value, the profile is used as if HOME were unset; the copy is
        // removed afterwards because an existing target would block the next block's copy.
        ScopedEnv invalid_home("HOME", std::string("/tmp/\xFF"));
        EXPECT_EQ(migrate(), migrated_line("gateway_key.dat"));
        fs::remove(data_file("gateway_key.dat"));
    }
    {
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(migrate(), migrated_line("gateway_key.dat"));
        EXPECT_EQ(read_file(data_file("gateway_key.dat")), "from-profile");
    }
}

TEST_F(Migration, EmptyHomeMeansFoldersRelativeToTheCurrentFolder) {
    TempDir work;
    // Work holds the file in folder 6's layout and the profile in folder 5's; had the profile been
    // used, its 9400 from the earlier folder would win, so 9300 shows that the folders were
    // resolved against the current folder.
    write_file(work / ".config/kestrune-desktop/gateway_port.json", "9300");
    TempDir profile;
    write_file(profile / ".config/Kestrune/gateway_port.json", "9400");
    ScopedEnv userprofile("USERPROFILE", profile.path().string());
    ScopedEnv empty_home("HOME", std::string());
    fs::path previous = fs::current_path();
    fs::current_path(work.path());
    std::string printed = migrate();
    // The current folder is restored before any check, and migrate's own checks do not abort, so
    // later tests never run from the removed work folder.
    fs::current_path(previous);
    EXPECT_EQ(printed, migrated_line("gateway_port.json"));
    EXPECT_EQ(read_file(data_file("gateway_port.json")), "9300");
}

TEST_F(Migration, StandardOutputThatNobodyReadsDoesNotEndTheProgram) {
    write_file(legacy(1) / "tokens.dat", "t");
    write_file(legacy(1) / "gateway_key.dat", "k");
    // The read end is closed at once, so every write to standard output fails; earlier buffered
    // output is flushed first so it reaches the real output, and the saved descriptor is put back
    // before the checks.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    // The call must return, report success and still copy both files even though its printing
    // cannot be delivered.
    bool migrated = kestrune::migrate_legacy_data(page_.handle()).ok();
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    EXPECT_TRUE(migrated);
    EXPECT_EQ(read_file(data_file("tokens.dat")), "t");
    EXPECT_EQ(read_file(data_file("gateway_key.dat")), "k");
}

} // namespace
