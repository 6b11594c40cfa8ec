#pragma once

namespace kestrune::fs_bridge {

// The vault watchers, by watched path.
class FsWatcherState {};

} // namespace kestrune::fs_bridge
