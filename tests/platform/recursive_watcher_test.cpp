/*
 * Drives a real recursive watcher over temporary folders and checks what it reports: changes deep
 * in a tree, folders made, moved in or moved out, a single watched file, a lost notification queue
 * and the release of its resources. Reports is the handler side: the watcher's thread calls it for
 * each report, it records changes under a mutex, and the test thread waits on the same condition
 * variable for a path to appear. Reports can also hold the watcher's thread inside the handler, so
 * a test can change the file system while no notifications are being read.
 */
#include "platform/recursive_watcher.hpp"
#include "test_page.hpp"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kestrune::platform;
using namespace std::chrono_literals;
using kestrune::testing::TempDir;

// Collects what a watcher reports, for waiting on.
class Reports {
public:
    // The callable captures this, so the Reports must outlive any watcher using it. While held,
    // each call adds one to waiting_ (held_ converts to 1), wakes wait_until_held and blocks until
    // hold(false); when not held it adds 0 and goes straight on.
    WatchHandler handler() {
        return [this](const WatchReport& report) {
            std::unique_lock lock(mutex_);
            waiting_ += held_;
            arrived_.notify_all();
            arrived_.wait(lock, [&] { return !held_; });
            // Only reports that hold a change are recorded; the others are passed over.
            if (report)
                changes_.push_back(*report);
            // Wakes any wait_for so it rechecks the list with the new change.
            arrived_.notify_all();
        };
    }

    // Returns false when no matching change has come within 30 seconds; with no kind, a change of
    // any kind at that path matches. Changes recorded before the call count too, hence clear()
    // where only later ones matter.
    bool wait_for(const std::string& path, std::optional<WatchChangeKind> kind = {}) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] {
            for (const auto& c : changes_)
                if (c.path == path && (!kind || c.kind == *kind))
                    return true;
            return false;
        });
    }

    std::vector<WatchChange> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        changes_.clear();
    }

    // While held, the watcher's thread waits in the handler and stops reading notifications.
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        // Resetting the count means wait_until_held only sees handler calls made after this hold.
        waiting_ = 0;
        // Wakes a thread blocked in the handler so it sees a release.
        arrived_.notify_all();
    }

    // Waits until the watcher's thread is held in the handler.
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<WatchChange> changes_;
    bool held_ = false;
    int waiting_ = 0;
};

void write_text(const std::filesystem::path& path, const std::string& text) {
    // Append mode creates a missing file, and the stream is a temporary, so it is flushed and
    // closed before the next statement runs.
    std::ofstream(path, std::ios::app) << text;
}

// Both steps are checked with EXPECT so that a failure message carries the watcher's error text.
std::unique_ptr<RecursiveWatcher> watching(Reports& reports, const std::filesystem::path& path) {
    auto watcher = RecursiveWatcher::create(reports.handler());
    EXPECT_TRUE(watcher.ok()) << watcher.error();
    auto started = (*watcher)->watch(path);
    EXPECT_TRUE(started.ok()) << started.error();
    return std::move(*watcher);
}

std::size_t open_descriptors(const std::string& kind) {
    std::size_t count = 0;
    // Each entry is a link whose target names what the descriptor is, such as anon_inode:inotify;
    // a link that cannot be read gives an empty path and is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == kind)
            ++count;
    }
    return count;
}

TEST(RecursiveWatcher, ReportsDeepChangesAndFoldersMadeLater) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a/b/c");
    Reports reports;
    auto watcher = watching(reports, dir.path());

    write_text(dir / "a/b/c/deep.md", "x");
    EXPECT_TRUE(reports.wait_for((dir / "a/b/c/deep.md").string(), WatchChangeKind::created));

    // What is made in a new folder before the watcher has seen the folder (its thread is held
    // meanwhile) is reported when the folder's watch is added.
    reports.hold(true);
    // Writing in the root gives the watcher's thread something to report, so it enters the handler
    // and blocks there.
    write_text(dir / "trigger", "");
    ASSERT_TRUE(reports.wait_until_held());
    std::filesystem::create_directories(dir / "new/inner");
    write_text(dir / "new/inner/file.md", "x");
    reports.hold(false);
    EXPECT_TRUE(reports.wait_for((dir / "new/inner/file.md").string(), WatchChangeKind::created));
    // A later write shows the watch on new/inner is in place, not just that the folder was scanned
    // once.
    write_text(dir / "new/inner/file.md", "more");
    EXPECT_TRUE(reports.wait_for((dir / "new/inner/file.md").string(), WatchChangeKind::modified));

    // chmod changes only metadata, so it must show as an attributes change.
    chmod((dir / "a/b/c/deep.md").c_str(), 0600);
    EXPECT_TRUE(reports.wait_for((dir / "a/b/c/deep.md").string(), WatchChangeKind::attributes));
    std::filesystem::remove(dir / "a/b/c/deep.md");
    EXPECT_TRUE(reports.wait_for((dir / "a/b/c/deep.md").string(), WatchChangeKind::removed));
}

TEST(RecursiveWatcher, FollowsFoldersMovedInAndForgetsFoldersMovedOut) {
    TempDir dir, outside;
    write_text(outside / "file.md", "x");
    std::filesystem::create_directories(dir / "sub");
    Reports reports;
    auto watcher = watching(reports, dir.path());

    // The file comes from outside the tree, so it arrives in the subfolder as moved_in, not
    // created.
    std::filesystem::rename(outside.path() / "file.md", dir / "sub/file.md");
    EXPECT_TRUE(reports.wait_for((dir / "sub/file.md").string(), WatchChangeKind::moved_in));
    std::filesystem::create_directories(outside / "folder");
    write_text(outside / "folder/inside.md", "x");
    std::filesystem::rename(outside / "folder", dir / "folder");
    // The folder's own report is moved_in; the write inside it then shows the folder is watched,
    // though nothing was made in it after the move.
    EXPECT_TRUE(reports.wait_for((dir / "folder").string(), WatchChangeKind::moved_in));
    write_text(dir / "folder/inside.md", "y");
    EXPECT_TRUE(reports.wait_for((dir / "folder/inside.md").string(), WatchChangeKind::modified));

    std::filesystem::rename(dir / "folder", outside / "gone");
    // Reported under the path the folder had inside the tree.
    EXPECT_TRUE(reports.wait_for((dir / "folder").string(), WatchChangeKind::moved_out));
    // Cleared so the loop below sees only what comes after the move out.
    reports.clear();
    // The folder's own notifications come before the sentinel's: none may be reported.
    write_text(outside / "gone/inside.md", "z");
    write_text(dir / "sentinel", "s");
    // Notifications arrive in order, so once the sentinel is reported everything written before it
    // has been handled.
    ASSERT_TRUE(reports.wait_for((dir / "sentinel").string()));
    for (const auto& change : reports.changes())
        EXPECT_EQ(change.path, (dir / "sentinel").string());
}

TEST(RecursiveWatcher, AFilePathReportsOnlyThatFile) {
    TempDir dir;
    write_text(dir / "watched.md", "x");
    Reports reports;
    auto watcher = watching(reports, dir / "watched.md");
    // A sibling of the watched file; its write must not be reported.
    write_text(dir / "other.md", "x");
    write_text(dir / "watched.md", "y");
    ASSERT_TRUE(reports.wait_for((dir / "watched.md").string(), WatchChangeKind::modified));
    // Replaced by a rename, as an atomic save does.
    write_text(dir / "tmp", "z");
    // The rename puts a different file at the watched path, which must still be reported.
    std::filesystem::rename(dir / "tmp", dir / "watched.md");
    ASSERT_TRUE(reports.wait_for((dir / "watched.md").string(), WatchChangeKind::moved_in));
    for (const auto& change : reports.changes())
        EXPECT_EQ(change.path, (dir / "watched.md").string());
}

TEST(RecursiveWatcher, AnOverflowingQueueIsReportedAsAChange) {
    // A limit that cannot be read stays 0 and skips the test; one above 200000 would take too long
    // to fill.
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limit_file >> limit;
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "queue limit " << limit;
    TempDir dir;
    write_text(dir / "a", "");
    write_text(dir / "b", "");
    Reports reports;
    auto watcher = watching(reports, dir.path());
    reports.hold(true);
    write_text(dir / "first", "");
    ASSERT_TRUE(reports.wait_until_held());
    // Alternating files, since equal notifications in a row are merged by the system; twice
    // the limit, since the watcher may have read a buffer full before it was held.
    for (long i = 0; i <= 2 * limit; ++i)
        chmod((dir / (i % 2 ? "a" : "b")).c_str(), i % 4 < 2 ? 0600 : 0644);
    reports.hold(false);
    // The overflow is reported against the watched root's path.
    EXPECT_TRUE(reports.wait_for(dir.path().string(), WatchChangeKind::overflow));
}

// The system's queue limit, or nothing when it is too large to fill in a test.
std::optional<long> queue_limit() {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limit_file >> limit;
    if (limit <= 0 || limit > 200000)
        return std::nullopt;
    return limit;
}

// Fills the watcher's queue past its limit while its thread is held, with `meanwhile` done
// once the queue is full (its notifications are lost), and lets the thread go.
void overflow_queue(Reports& reports, const std::filesystem::path& dir, long limit,
                    const std::function<void()>& meanwhile) {
    // a and b exist before the hold, so the chmods below only change attributes.
    write_text(dir / "a", "");
    write_text(dir / "b", "");
    reports.hold(true);
    write_text(dir / "first", "");
    // An ASSERT here ends only this helper; the calling test goes on.
    ASSERT_TRUE(reports.wait_until_held());
    // Runs 2 * limit + 1 times; i = 0, 1, 2, 3 set b to 0600, a to 0600, b to 0644, a to 0644, so
    // each file's mode alternates from one change to the next.
    for (long i = 0; i <= 2 * limit; ++i)
        chmod((dir / (i % 2 ? "a" : "b")).c_str(), i % 4 < 2 ? 0600 : 0644);
    meanwhile();
    reports.hold(false);
    ASSERT_TRUE(reports.wait_for(dir.string(), WatchChangeKind::overflow));
}

// The folders the process's inotify instances watch, by inode (see proc(5), fdinfo).
std::set<ino_t> watched_inodes() {
    // Every inotify instance of the process is read, so the set is this watcher's alone only while
    // no other instance is open; the set also merges a folder watched twice.
    std::set<ino_t> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() != "anon_inode:inotify")
            continue;
        // Each watch is one line starting "inotify wd:", with the inode in hex after " ino:";
        // stoull, started five characters past that point, stops at the first non-hex character.
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (auto at = line.find(" ino:"); line.starts_with("inotify wd:") && at != line.npos)
                inodes.insert(std::stoull(line.substr(at + 5), nullptr, 16));
    }
    return inodes;
}

ino_t inode_of(const std::filesystem::path& path) {
    // Zero-initialised, so a path that cannot be stat'ed gives inode 0.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

// Folders moved out, moved within and made while notifications were lost: after the re-scan
// exactly the folders inside the tree are watched, and a folder that has left it reports
// nothing more.
TEST(RecursiveWatcher, AfterAnOverflowExactlyTheFoldersInsideTheTreeAreWatched) {
    const auto limit = queue_limit();
    if (!limit)
        GTEST_SKIP() << "the queue limit is too large to fill";
    TempDir dir, outside;
    std::filesystem::create_directories(dir / "leaving/below");
    std::filesystem::create_directories(dir / "moving/below");
    std::filesystem::create_directories(dir / "staying");
    Reports reports;
    auto watcher = watching(reports, dir.path());
    // While notifications are lost, leaving goes out of the tree, moving goes deeper inside it,
    // and made appears with a subfolder.
    overflow_queue(reports, dir.path(), *limit, [&] {
        std::filesystem::rename(dir / "leaving", outside / "left");
        std::filesystem::rename(dir / "moving", dir / "staying/moved");
        std::filesystem::create_directories(dir / "made/below");
    });

    // leaving and leaving/below are absent: they were watched before the overflow and must be
    // dropped, while moving keeps its inodes under its new path.
    const std::set<ino_t> inside = {
        inode_of(dir.path()),
        inode_of(dir / "staying"),
        inode_of(dir / "staying/moved"),
        inode_of(dir / "staying/moved/below"),
        inode_of(dir / "made"),
        inode_of(dir / "made/below"),
    };
    // The re-scan runs on the watcher's thread after the release, so the set is polled every 20 ms
    // for up to 30 seconds before the final check.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (watched_inodes() != inside && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watched_inodes(), inside);

    reports.clear();
    // The moved-out folder is still on disk; a write there must not be reported, while the next
    // two writes show the moved and new folders are watched.
    write_text(outside / "left/below/outside.md", "x");
    write_text(dir / "staying/moved/below/inside.md", "x");
    write_text(dir / "made/below/new.md", "x");
    write_text(dir / "sentinel", "s");
    ASSERT_TRUE(reports.wait_for((dir / "sentinel").string()));
    std::set<std::string> paths;
    for (const auto& change : reports.changes())
        paths.insert(change.path);
    EXPECT_EQ(paths, (std::set<std::string>{(dir / "staying/moved/below/inside.md").string(),
                                            (dir / "made/below/new.md").string(),
                                            (dir / "sentinel").string()}));
}

TEST(RecursiveWatcher, RefusesWhatItCannotWatchAndClosesEverythingWhenDestroyed) {
    TempDir dir;
    mkfifo((dir / "pipe").c_str(), 0600);
    Reports reports;
    auto watcher = RecursiveWatcher::create(reports.handler());
    ASSERT_TRUE(watcher.ok());
    // The fifo exists but is neither kind of path the watcher takes, and the refusal has this
    // exact text.
    EXPECT_EQ((*watcher)->watch(dir / "pipe").error(),
              "Input watch path is neither a file nor a directory.");
    EXPECT_TRUE((*watcher)->watch(dir / "missing").error().starts_with("Error in watcher: "));
    // The first watcher is destroyed before counting, so the baseline holds none of its
    // descriptors or threads.
    watcher->reset();

    std::size_t inotify_before = open_descriptors("anon_inode:inotify");
    std::size_t eventfd_before = open_descriptors("anon_inode:[eventfd]");
    // /proc/self/task holds one entry per thread of the process.
    auto threads_before = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    auto running = watching(reports, dir.path());
    // Watching one folder opens exactly one new inotify instance.
    EXPECT_EQ(open_descriptors("anon_inode:inotify"), inotify_before + 1);
    running->unwatch(dir.path());
    // The counts are checked at once, so by the time reset returns the watcher must have closed
    // its inotify instance and any eventfd it opened, and ended its thread.
    running.reset();
    EXPECT_EQ(open_descriptors("anon_inode:inotify"), inotify_before);
    EXPECT_EQ(open_descriptors("anon_inode:[eventfd]"), eventfd_before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}),
              threads_before);
}

} // namespace
