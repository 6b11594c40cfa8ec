#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/result.hpp"
#include "platform/recursive_watcher.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrune::fs_bridge {

// The vault watchers, by watched path exactly as the page sent it. Each watcher sends
// "fs:vault-changed" for every change it reports.
class FsWatcherState {
public:
    FsWatcherState() = default;
    FsWatcherState(const FsWatcherState&) = delete;
    FsWatcherState& operator=(const FsWatcherState&) = delete;

    // False when nothing is at the path; true when a watcher runs under it (a new one, or the
    // one already there); otherwise the watcher's error text.
    aerie::Result<bool> watch(const std::string& target_path, aerie::ApplicationHandle app);
    // False when no watcher runs under the path; otherwise stops it.
    bool unwatch(const std::string& target_path);
    // Stops every watcher; later watch calls are refused.
    void shutdown();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<platform::RecursiveWatcher>> watchers_;
    bool shut_down_ = false;
};

} // namespace kestrune::fs_bridge
