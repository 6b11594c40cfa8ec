#include "platform/atomic_file.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform {
namespace {

// Follows symbolic links at `path` to the path of the file they name (which may not exist).
std::filesystem::path follow_links(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return path;
        target.resize(static_cast<std::size_t>(n));
        std::filesystem::path next(target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

mode_t default_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

aerie::Status failed(int error_number, const std::string& temp_path, int fd) {
    if (fd >= 0)
        close(fd);
    if (!temp_path.empty())
        unlink(temp_path.c_str());
    return aerie::error(os_error_text(error_number));
}

} // namespace

aerie::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    const AtomicWriteOptions& options) {
    std::filesystem::path file = follow_links(target);
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";

    struct stat existing;
    bool exists = stat(file.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return aerie::error(os_error_text(EISDIR));

    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return aerie::error(os_error_text(errno));

    mode_t mode = options.mode ? *options.mode
                  : exists     ? (existing.st_mode & 07777)
                               : default_mode();
    if (fchmod(fd, mode) != 0)
        return failed(errno, temp, fd);
    if (exists && !options.mode && (existing.st_uid != geteuid() || existing.st_gid != getegid()))
        (void)!fchown(fd, existing.st_uid, existing.st_gid);

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno, temp, fd);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (fsync(fd) != 0)
        return failed(errno, temp, fd);
    if (close(fd) != 0)
        return failed(errno, temp, -1);
    if (rename(temp.c_str(), file.c_str()) != 0)
        return failed(errno, temp, -1);
    return aerie::success();
}

} // namespace kestrune::platform
