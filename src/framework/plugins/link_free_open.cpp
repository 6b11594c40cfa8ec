/*
 * Opens and creates filesystem objects by walking an absolute path one component at a time with
 * openat, starting from a descriptor for "/" and never following a symbolic link. open_parent
 * checks the last component and walks to the folder that holds it. open_folder does the walk and
 * can create missing folders on the way. The two public functions then act relative to the folder
 * descriptor that results, and each failure carries the system's text for the errno that caused
 * it.
 */
#include "framework/plugins/link_free_open.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;
using kestrune::platform::os_error_text;
using kestrune::platform::UniqueFd;

// O_PATH gives a descriptor that serves only as an openat base, and O_DIRECTORY with O_NOFOLLOW
// makes a link standing where a folder should be fail to open instead of being followed.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error system_error(int error_number) {
    return error(os_error_text(error_number));
}

bool is_walkable(const fs::path& name) {
    return !name.empty() && name != "." && name != "..";
}

// Retries only while a signal interrupts the call; on failure the UniqueFd holds -1 and errno is
// left as openat set it, which every caller reads next.
UniqueFd open_at(int folder, const fs::path& name, int flags) {
    int fd;
    do
        fd = ::openat(folder, name.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// The folder `path` names (absolute), walked from "/"; with `create_mode`, a missing folder
// on the way is created with that mode.
Result<UniqueFd> open_folder(const fs::path& path, std::optional<mode_t> create_mode) {
    UniqueFd folder = open_at(AT_FDCWD, "/", folder_flags);
    if (!folder)
        return system_error(errno);
    // relative_path drops the root, so "/a/b" yields "a" then "b"; a trailing slash yields an
    // empty element, which is skipped.
    for (const fs::path& name : path.relative_path()) {
        if (name.empty())
            continue;
        if (!is_walkable(name))
            return system_error(EINVAL);
        UniqueFd next = open_at(folder.get(), name, folder_flags);
        // EEXIST is accepted because the folder may appear between the failed open and mkdirat;
        // the reopen uses the same no-link flags, so a link created there is still refused.
        if (!next && errno == ENOENT && create_mode) {
            if (::mkdirat(folder.get(), name.c_str(), *create_mode) != 0 && errno != EEXIST)
                return system_error(errno);
            next = open_at(folder.get(), name, folder_flags);
        }
        if (!next)
            return system_error(errno);
        // Assigning closes the previous folder's descriptor, so only one folder descriptor is held
        // at a time.
        folder = std::move(next);
    }
    return folder;
}

// The folder that holds `path`'s last component.
Result<UniqueFd> open_parent(const fs::path& path) {
    // For example, "/" has an empty file name and "/a/.." ends in "..", so both give EINVAL before
    // any folder is opened.
    if (!path.is_absolute() || !is_walkable(path.filename()))
        return system_error(EINVAL);
    return open_folder(path.parent_path(), std::nullopt);
}

} // namespace

Result<UniqueFd> open_without_links(const fs::path& path, int flags) {
    auto folder = open_parent(path);
    if (!folder)
        return folder;
    UniqueFd opened = open_at(folder->get(), path.filename(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (!opened)
        return system_error(errno);
    struct stat attributes;
    // With O_PATH, O_NOFOLLOW opens a final link itself instead of failing, so fstat detects it
    // and the call reports ELOOP.
    if ((flags & O_PATH) &&
        (::fstat(opened.get(), &attributes) != 0 || S_ISLNK(attributes.st_mode)))
        return system_error(ELOOP);
    return opened;
}

Status make_folder_without_links(const fs::path& path, mode_t mode, bool parents) {
    if (parents) {
        if (!path.is_absolute())
            return system_error(EINVAL);
        // The walk opens every existing component and creates every missing one, so an existing
        // folder at `path` simply ends the walk with success.
        auto made = open_folder(path, mode);
        if (!made)
            return std::move(made).take_error();
        return success();
    }
    auto folder = open_parent(path);
    if (!folder)
        return std::move(folder).take_error();
    // Without `parents`, an existing entry at `path` makes mkdirat fail with EEXIST, and that is
    // returned.
    if (::mkdirat(folder->get(), path.filename().c_str(), mode) != 0)
        return system_error(errno);
    return success();
}

} // namespace aerie::plugins
