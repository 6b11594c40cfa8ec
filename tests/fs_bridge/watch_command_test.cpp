/*
 * Exercises fs_watch_vault and fs_unwatch_vault through a TestPage, and FsWatcherState directly.
 * The tests check that changes anywhere under a watched folder reach the page as
 * "fs:vault-changed" events with a null payload, and that watchers are keyed by the exact path
 * text. They also check that unwatching and shutdown release their inotify descriptors.
 * inotify_descriptors counts those descriptors for the whole process, so each test compares
 * against a count taken before it starts watching.
 */
#include "fs_bridge/watcher_state.hpp"
#include "fs_test_helpers.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using aerie::Json;
using namespace kestrune::testing;

constexpr const char* changed = "fs:vault-changed";

class WatchCommands : public ::testing::Test {
protected:
    Answer watch(const std::string& path) {
        return page.call("fs_watch_vault", Json{{"targetPath", path}});
    }
    Answer unwatch(const std::string& path) {
        return page.call("fs_unwatch_vault", Json{{"targetPath", path}});
    }

    TestPage page;
    TempDir vault;
};

// Each entry in /proc/self/fd is a link, and inotify descriptors read as "anon_inode:inotify". The
// error_code overload keeps an entry that vanishes during the scan from throwing, and such an
// entry counts as zero.
std::size_t inotify_descriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored) == "anon_inode:inotify";
    }
    return count;
}

// three already exists when the watch starts, and later is made after it, then written into. Both
// must send events, so folders created after the start are watched as well. A mode change on one
// also counts as a change.
TEST_F(WatchCommands, ChangesAnywhereBelowTheVaultReachThePage) {
    std::filesystem::create_directories(vault / "one/two/three");
    ASSERT_EQ(watch(vault.path().string()).value, true);

    write_bytes(vault / "one/two/three/deep.md", "x");
    ASSERT_TRUE(page.events().wait_for(changed, 1, 30s));
    page.events().clear();
    std::filesystem::create_directories(vault / "later");
    ASSERT_TRUE(page.events().wait_for(changed, 1, 30s));
    page.events().clear();
    chmod((vault / "one").c_str(), 0700);
    write_bytes(vault / "later/new.md", "x");
    ASSERT_TRUE(page.events().wait_for(changed, 2, 30s));
    for (const auto& event : page.events().events())
        EXPECT_EQ(event.payload, nullptr);
}

TEST_F(WatchCommands, OneWatcherPerTextAndUnwatchStopsIt) {
    auto path = vault.path().string();
    // A path that does not exist gives false to both calls, and unwatching a path that was never
    // watched also gives false.
    EXPECT_EQ(watch(vault.path().string() + "/missing").value, false);
    EXPECT_EQ(unwatch(vault.path().string() + "/missing").value, false);
    EXPECT_EQ(unwatch(path).value, false);

    write_bytes(vault / "file.md", "");
    write_bytes(vault / "second.md", "");
    std::size_t before = inotify_descriptors();
    EXPECT_EQ(watch(path).value, true);
    // Watching the same text twice answers true but opens no second descriptor, which is why the
    // count grows by exactly one.
    EXPECT_EQ(watch(path).value, true);
    EXPECT_EQ(inotify_descriptors(), before + 1);
    // The same folder under another text is another watcher, so every change comes twice.
    EXPECT_EQ(watch(path + "/").value, true);
    page.events().clear();
    chmod((vault / "file.md").c_str(), 0600);
    EXPECT_TRUE(page.events().wait_for(changed, 2, 30s));

    // The first unwatch removes the watcher for path and the second finds none. The count stays at
    // before + 1 because the watcher for path + "/" is still open.
    EXPECT_EQ(unwatch(path).value, true);
    EXPECT_EQ(unwatch(path).value, false);
    EXPECT_EQ(inotify_descriptors(), before + 1);
    page.events().clear();
    // Two files, since equal notifications in a row are merged by the system.
    chmod((vault / "file.md").c_str(), 0644);
    chmod((vault / "second.md").c_str(), 0644);
    ASSERT_TRUE(page.events().wait_for(changed, 2, 30s));
    // Exactly two events arrive for the two changes. With the first watcher gone, nothing is
    // doubled any more.
    EXPECT_EQ(page.events().events_named(changed).size(), 2u);
    EXPECT_EQ(unwatch(path + "/").value, true);
    EXPECT_EQ(inotify_descriptors(), before);
}

TEST_F(WatchCommands, WatcherErrorsAndShutdown) {
    mkfifo((vault / "pipe").c_str(), 0600);
    // A FIFO is refused by watch with this message, while unwatch simply answers false for it.
    EXPECT_EQ(watch((vault / "pipe").string()).error(),
              "Input watch path is neither a file nor a directory.");
    EXPECT_EQ(unwatch((vault / "pipe").string()).value, false);

    std::size_t before = inotify_descriptors();
    kestrune::fs_bridge::FsWatcherState state;
    // A folder and a file watched through one FsWatcherState take one descriptor each, and
    // shutdown releases both without any unwatch calls.
    ASSERT_EQ(state.watch(vault.path().string(), page.handle()).value(), true);
    write_bytes(vault / "watched.md", "");
    ASSERT_EQ(state.watch((vault / "watched.md").string(), page.handle()).value(), true);
    EXPECT_EQ(inotify_descriptors(), before + 2);
    state.shutdown();
    EXPECT_EQ(inotify_descriptors(), before);
}

} // namespace
