/*
 * Creates a folder path one component at a time, then takes group and other access away from its
 * last folder.
 */
#include "platform/private_folder.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform {

aerie::Status ensure_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& component : folder) {
        prefix /= component;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return aerie::error(os_error_text(errno));
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return aerie::error(os_error_text(errno));
    if (!S_ISDIR(info.st_mode))
        return aerie::error(os_error_text(ENOTDIR));
    // A folder of another user is left as it is. For our own, 0755 becomes 0700, and `& 0700` also
    // drops the file-type bits that `stat` reports.
    if (info.st_uid == geteuid() && (info.st_mode & 077) != 0 &&
        chmod(folder.c_str(), info.st_mode & 0700) != 0)
        return aerie::error(os_error_text(errno));
    return aerie::success();
}

} // namespace kestrune::platform
