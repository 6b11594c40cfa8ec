/*
 * Keeps one RecursiveWatcher per watched path in a map guarded by mutex_. watch creates and starts
 * a watcher whose handler emits vault_changed, and stores it only once it runs. unwatch takes a
 * watcher out and stops it. shutdown empties the map and sets a flag that refuses new watches.
 */
#include "fs_bridge/watcher_state.hpp"

#include "fs_bridge/paths.hpp"

namespace kestrune::fs_bridge {
namespace {

constexpr std::string_view vault_changed = "fs:vault-changed";

// Every change becomes one event; errors of a running watcher reach nobody.
platform::WatchHandler event_handler(aerie::ApplicationHandle app) {
    // The handler owns its copy of the handle; reports that hold an error, and emit's result, are
    // dropped.
    return [app = std::move(app)](const platform::WatchReport& report) {
        if (report)
            (void)app.emit(vault_changed, nullptr);
    };
}

} // namespace

aerie::Result<bool> FsWatcherState::watch(const std::string& target_path,
                                          aerie::ApplicationHandle app) {
    // A missing path answers false before the lock is taken.
    if (!path_exists(target_path))
        return false;
    std::lock_guard lock(mutex_);
    if (watchers_.contains(target_path))
        return true;
    if (shut_down_)
        return aerie::error("Error sending to internal channel");
    auto watcher = platform::RecursiveWatcher::create(event_handler(std::move(app)));
    if (!watcher)
        return std::move(watcher).take_error();
    if (auto started = (*watcher)->watch(target_path); !started)
        return std::move(started).take_error();
    // Stored only after watch succeeded; a watcher that failed to start is destroyed on return.
    watchers_.emplace(target_path, std::move(*watcher));
    return true;
}

bool FsWatcherState::unwatch(const std::string& target_path) {
    std::lock_guard lock(mutex_);
    auto found = watchers_.find(target_path);
    if (found == watchers_.end())
        return false;
    // Taken out of the map before it is told to stop, and destroyed as the call returns, still
    // under the lock.
    auto watcher = std::move(found->second);
    watchers_.erase(found);
    watcher->unwatch(target_path);
    return true;
}

void FsWatcherState::shutdown() {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    // Destroying the watchers here, under the lock, stops them.
    watchers_.clear();
}

} // namespace kestrune::fs_bridge
