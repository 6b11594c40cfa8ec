/*
 * Runs one thread that polls an inotify descriptor and an eventfd. Other threads queue watch and
 * unwatch requests under a mutex and write the eventfd to wake the thread. The thread serves those
 * requests and keeps a map from watch descriptor to absolute folder path. It turns each inotify
 * event into a WatchChange for the handler. Folders are added recursively as they appear or move
 * in, and dropped as they move out; a queue overflow triggers a rescan of the whole tree. A
 * watched file is followed through its parent folder, filtered by the file's name.
 */
#include "platform/recursive_watcher.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform {
namespace {

// IN_DELETE_SELF and IN_MOVE_SELF let the root's own removal or move be reported; IN_EXCL_UNLINK
// drops events for children already unlinked.
constexpr std::uint32_t change_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_EXCL_UNLINK;

std::string watcher_error(int error_number, const std::string& path) {
    return "Error in watcher: " + os_error_text(error_number) + " about \"" + path + "\"";
}

// A folder that vanished or cannot be read is passed over; anything else is a failure.
bool is_passable(int error_number) {
    return error_number == ENOENT || error_number == EACCES || error_number == ENOTDIR ||
           error_number == ELOOP || error_number == EPERM;
}

std::string child_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // Avoids a doubled slash: "/" and "etc" give "/etc", "/a" and "b" give "/a/b".
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

bool is_real_folder(const std::string& path, unsigned char type) {
    // A type from readdir is trusted, and a link is never DT_DIR. Otherwise lstat decides, which
    // does not follow links either, so links are not entered.
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

aerie::Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::create(WatchHandler handler) {
    // Nonblocking, so reading it in `run` drains the counter without ever blocking.
    UniqueFd wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd)
        return aerie::error("Failed to create wakeup semaphore.");
    UniqueFd inotify_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_fd)
        return aerie::error("Error in watcher: " + last_os_error_text());
    return std::unique_ptr<RecursiveWatcher>(
        new RecursiveWatcher(std::move(handler), std::move(inotify_fd), std::move(wake_fd)));
}

// `thread_` is the last member, so the thread starts only after every other member is constructed.
RecursiveWatcher::RecursiveWatcher(WatchHandler handler, UniqueFd inotify_fd, UniqueFd wake_fd)
    : handler_(std::move(handler)), inotify_(std::move(inotify_fd)), wake_(std::move(wake_fd)),
      thread_([this] { run(); }) {}

RecursiveWatcher::~RecursiveWatcher() {
    // Set before the wake, so the woken thread sees it at the loop head and leaves.
    stopping_ = true;
    wake();
    // Destroyed from the watcher's own thread, for example from inside the handler, joining would
    // wait on itself; the thread is detached instead.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}

void RecursiveWatcher::wake() {
    std::uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
}

aerie::Status RecursiveWatcher::watch(const std::filesystem::path& path) {
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (failure)
        return aerie::error(os_error_text(failure));
    struct stat info;
    // A path that does not exist passes here and fails later in start_watching with stat's error.
    if (stat(absolute.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return aerie::error("Input watch path is neither a file nor a directory.");

    std::future<aerie::Status> answer;
    {
        std::lock_guard lock(requests_mutex_);
        // After the thread has left its loop, nothing would answer the promise. It clears
        // `running_` under this same lock, so every request queued here is answered.
        if (!running_ || stopping_)
            return aerie::error("Error sending to internal channel");
        requests_.push_back({true, absolute.string(), {}});
        answer = requests_.back().answer.get_future();
    }
    wake();
    // Blocks until the thread serves the request, or fails it as it exits.
    return answer.get();
}

void RecursiveWatcher::unwatch(const std::filesystem::path& path) {
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (failure)
        return;
    {
        std::lock_guard lock(requests_mutex_);
        // No promise is attached, so a request after the thread has stopped is simply dropped.
        if (!running_)
            return;
        requests_.push_back({false, absolute.string(), {}});
    }
    wake();
}

void RecursiveWatcher::run() {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_) {
        // A timeout of -1 waits until an event or a wake arrives.
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL))) {
            // EIO stands for an error flag on a descriptor, since errno holds nothing then.
            int failure = ready < 0 ? errno : EIO;
            handler_(aerie::error("Error in watcher: " + os_error_text(failure)));
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            (void)!read(wake_.get(), &count, sizeof count);
            serve_requests();
        }
        if (fds[0].revents & POLLIN)
            read_events();
    }
    std::lock_guard lock(requests_mutex_);
    running_ = false;
    // Queued add requests get an error so their callers' `get` returns; unwatch requests have
    // nobody waiting.
    for (auto& request : requests_)
        if (request.add)
            request.answer.set_value(aerie::error("Error receiving from command channel"));
    requests_.clear();
}

void RecursiveWatcher::serve_requests() {
    std::deque<Request> pending;
    {
        std::lock_guard lock(requests_mutex_);
        // Swapping the queue out lets a long add_tree run without the lock, so callers can queue
        // meanwhile.
        pending.swap(requests_);
    }
    for (auto& request : pending) {
        if (request.add)
            request.answer.set_value(start_watching(request.path));
        else if (request.path == root_)
            stop_watching();
    }
}

aerie::Status RecursiveWatcher::start_watching(const std::string& path) {
    // One root at a time; another watch is refused until the current one is unwatched.
    if (!root_.empty())
        return aerie::error("Error in watcher: already watching \"" + root_ + "\"");
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return aerie::error(watcher_error(errno, path));
    root_ = path;
    root_is_file_ = !S_ISDIR(info.st_mode);
    if (!root_is_file_) {
        // add_tree answers an errno, 0 on success; on failure every watch added so far is removed.
        if (int failure = add_tree(root_, false)) {
            stop_watching();
            return aerie::error(watcher_error(failure, path));
        }
        return aerie::success();
    }
    // The parent folder is watched, and handle_event passes on only events named like the file:
    // watching /a/b.txt watches /a and reports only b.txt.
    std::filesystem::path file(path);
    watched_file_name_ = file.filename().string();
    std::string parent = file.parent_path().string();
    int wd = inotify_add_watch(inotify_.get(), parent.c_str(), change_mask | IN_ONLYDIR);
    if (wd < 0) {
        int failure = errno;
        root_.clear();
        return aerie::error(watcher_error(failure, parent));
    }
    folders_[wd] = parent;
    return aerie::success();
}

void RecursiveWatcher::stop_watching() {
    for (const auto& [wd, folder] : folders_)
        inotify_rm_watch(inotify_.get(), wd);
    folders_.clear();
    root_.clear();
    watched_file_name_.clear();
}

int RecursiveWatcher::add_tree(const std::string& folder, bool report_contents) {
    // The watched folder itself may be a link to a folder; links below it are not entered.
    std::uint32_t follow = folder == root_ ? 0 : IN_DONT_FOLLOW;
    int wd = inotify_add_watch(inotify_.get(), folder.c_str(), change_mask | IN_ONLYDIR | follow);
    // Failing on the root is always an error; a folder below it that vanished or cannot be read is
    // skipped with 0.
    if (wd < 0)
        return is_passable(errno) && folder != root_ ? 0 : errno;
    folders_[wd] = folder;
    // Listed after the watch is in place, so nothing made in the folder is missed.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    // An unlistable folder keeps its watch and counts as success.
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = child_path(folder, name);
        if (report_contents)
            report(WatchChangeKind::created, path);
        if (is_real_folder(path, entry->d_type))
            if (int failure = add_tree(path, report_contents))
                return failure;
    }
    return 0;
}

// Notifications were lost: folders may have been made, moved or removed meanwhile. The tree is
// listed again and exactly the folders found in it stay watched, under the paths they have now;
// the watches of folders that have left it are released.
void RecursiveWatcher::rescan() {
    std::unordered_map<int, std::string> before;
    before.swap(folders_);
    // Adding a watch again for a folder already watched gives back the same descriptor. Such a
    // folder reappears in `folders_` and is skipped below.
    const int failure = add_tree(root_, false);
    for (auto& [wd, folder] : before) {
        if (folders_.contains(wd))
            continue;
        // A listing cut short by a failure may not have reached the folder: it stays.
        if (failure)
            folders_.emplace(wd, std::move(folder));
        else
            inotify_rm_watch(inotify_.get(), wd);
    }
    if (failure)
        handler_(aerie::error(watcher_error(failure, root_)));
}

void RecursiveWatcher::drop_tree(const std::string& folder) {
    // The trailing slash keeps a sibling with a shared prefix, such as /a/bc when dropping /a/b,
    // from matching.
    std::string below = folder + "/";
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->second == folder || it->second.starts_with(below)) {
            inotify_rm_watch(inotify_.get(), it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void RecursiveWatcher::read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        // Reads until the nonblocking descriptor reports nothing left; one read may carry many
        // events.
        ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A zero `len` means the event is about the watched folder itself. The name may be
            // padded with NULs, where the string_view stops.
            std::string_view name = event->len ? std::string_view(event->name) : "";
            handle_event(event->wd, event->mask, name);
            // Each record is the fixed header plus `len` bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void RecursiveWatcher::handle_event(int wd, std::uint32_t mask, std::string_view name) {
    // Events still queued after stop_watching are dropped.
    if (root_.empty())
        return;
    // An overflow event carries no watch descriptor, so it is handled before the lookup; a watched
    // file has no tree to rescan.
    if (mask & IN_Q_OVERFLOW) {
        report(WatchChangeKind::overflow, root_);
        if (!root_is_file_)
            rescan();
        return;
    }
    auto found = folders_.find(wd);
    if (found == folders_.end())
        return;
    // The kernel has ended this watch, so only its map entry is forgotten.
    if (mask & IN_IGNORED) {
        folders_.erase(found);
        return;
    }
    // Copied, because add_tree and drop_tree below change `folders_` and may invalidate `found`.
    const std::string folder = found->second;
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A folder below the root reports its own removal in its parent already.
        if (folder == root_ && !root_is_file_)
            report(mask & IN_DELETE_SELF ? WatchChangeKind::removed : WatchChangeKind::moved_out,
                   root_);
        return;
    }
    if (root_is_file_ && name != watched_file_name_)
        return;
    std::string path = child_path(folder, name);
    // The first flag that matches wins, and IN_MODIFY is the case left; IN_MOVED_TO with IN_ISDIR
    // gives moved_in.
    WatchChangeKind kind = mask & IN_CREATE       ? WatchChangeKind::created
                           : mask & IN_DELETE     ? WatchChangeKind::removed
                           : mask & IN_ATTRIB     ? WatchChangeKind::attributes
                           : mask & IN_MOVED_FROM ? WatchChangeKind::moved_out
                           : mask & IN_MOVED_TO   ? WatchChangeKind::moved_in
                                                  : WatchChangeKind::modified;
    // When a file is watched, IN_ISDIR is ignored, so a folder bearing the file's name is reported
    // but never entered.
    bool is_folder = !root_is_file_ && (mask & IN_ISDIR);
    // A folder moved in is watched before it is reported, so that a change made in it as soon
    // as the report arrives is not missed. A created folder is listed once its watch stands,
    // which reports what was made in it before then.
    int failure = 0;
    if (is_folder && (mask & IN_MOVED_TO))
        failure = add_tree(path, false);
    report(kind, path);
    if (is_folder && (mask & IN_CREATE))
        failure = add_tree(path, true);
    else if (is_folder && (mask & IN_MOVED_FROM))
        drop_tree(path);
    if (failure)
        handler_(aerie::error(watcher_error(failure, path)));
}

void RecursiveWatcher::report(WatchChangeKind kind, std::string path) {
    handler_(WatchChange{kind, std::move(path)});
}

} // namespace kestrune::platform
