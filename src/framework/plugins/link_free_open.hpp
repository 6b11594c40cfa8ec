#pragma once

#include "framework/core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <sys/types.h>

namespace aerie::plugins {

// Opening a path one component at a time from "/", following no link on the way or at the
// end: the object opened is the one the path names literally, even when a link has taken a
// folder's place since the path was checked. `path` is absolute, names something below "/"
// and holds no "." or "..", as `resolve_in_fs_scope` gives it. A link is refused; every error is
// the system's text for what failed (for a link: "Not a directory" on the way, "Too many levels of
// symbolic links" at the end).

// Opens `path` with the flags of open(2) (O_NOFOLLOW and O_CLOEXEC are added), also with
// O_PATH, which would otherwise open a link itself.
Result<kestrune::platform::UniqueFd> open_without_links(const std::filesystem::path& path,
                                                        int flags);

// Creates the folder `path` with `mode` in its existing parent; with `parents`, every missing
// folder on the way as well, and an existing folder at `path` is no error.
Status make_folder_without_links(const std::filesystem::path& path, mode_t mode, bool parents);

} // namespace aerie::plugins
