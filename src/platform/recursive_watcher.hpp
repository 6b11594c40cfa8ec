#pragma once

#include "framework/core/result.hpp"
#include "platform/unique_fd.hpp"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kestrune::platform {

enum class WatchChangeKind {
    created,
    removed,
    modified,
    attributes,
    moved_in,
    moved_out,
    // The system dropped notifications; anything in the tree may have changed.
    overflow,
};

struct WatchChange {
    WatchChangeKind kind;
    // The absolute path of what changed (the watched path itself for an overflow).
    std::string path;
};

// What the watcher hands to its handler: a change, or an error while watching.
using WatchReport = aerie::Result<WatchChange>;
using WatchHandler = std::function<void(const WatchReport&)>;

// Watches one folder tree (or one file) through inotify on a thread of its own, which calls
// the handler for every change: in folders created after the watch began (each new folder is
// listed once when its watch is added, so that what was made in it before is reported too),
// for moves in and out, content and attribute changes, and a queue overflow. Watching a file
// reports that file alone. Destroying the watcher stops its thread and closes its descriptors.
class RecursiveWatcher {
public:
    // Errors: "Failed to create wakeup semaphore." and "Error in watcher: <cause>".
    static aerie::Result<std::unique_ptr<RecursiveWatcher>> create(WatchHandler handler);
    ~RecursiveWatcher();

    RecursiveWatcher(const RecursiveWatcher&) = delete;
    RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

    // Starts watching `path` (made absolute against the current folder); returns once the
    // watcher's thread has set the watch up or refused it. One path per watcher.
    aerie::Status watch(const std::filesystem::path& path);
    // Asks the thread to stop watching `path`, without waiting for it.
    void unwatch(const std::filesystem::path& path);

private:
    struct Request {
        bool add = true;
        std::string path;
        std::promise<aerie::Status> answer;
    };

    RecursiveWatcher(WatchHandler handler, UniqueFd inotify_fd, UniqueFd wake_fd);

    void wake();
    void run();
    void serve_requests();
    void read_events();
    void handle_event(int wd, std::uint32_t mask, std::string_view name);

    aerie::Status start_watching(const std::string& path);
    void stop_watching();
    // Adds watches for `folder` and every folder below it (links are not entered). With
    // `report_contents`, every entry found is reported as created. Answers the errno of the
    // first failure that is not a folder vanishing or refusing to be read.
    int add_tree(const std::string& folder, bool report_contents);
    void rescan();
    void drop_tree(const std::string& folder);
    void report(WatchChangeKind kind, std::string path);

    WatchHandler handler_;
    UniqueFd inotify_;
    UniqueFd wake_;

    std::mutex requests_mutex_;
    std::deque<Request> requests_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{true};

    // Owned by the watcher's thread.
    std::string root_;
    bool root_is_file_ = false;
    std::string watched_file_name_;
    std::unordered_map<int, std::string> folders_;

    std::thread thread_;
};

} // namespace kestrune::platform
