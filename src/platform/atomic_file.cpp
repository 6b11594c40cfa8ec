#include "platform/atomic_file.hpp"

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// Writes all of `bytes` from the start of the file; the error is the `errno` of the failure.
int write_all_at_start(int fd, std::string_view bytes) {
    off_t offset = 0;
    while (!bytes.empty()) {
        ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

// A new file in the folder of a target, removed again when this goes unless it has been
// renamed over the target.
class FileBeside {
public:
    explicit FileBeside(std::string path) : path_(std::move(path)) {}
    FileBeside(FileBeside&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    FileBeside& operator=(FileBeside&&) = delete;
    ~FileBeside() {
        if (!path_.empty())
            unlink(path_.c_str());
    }

    aerie::Status rename_over(const std::filesystem::path& file) {
        if (rename(path_.c_str(), file.c_str()) != 0)
            return aerie::error(last_os_error_text());
        path_.clear();
        return aerie::success();
    }

private:
    std::string path_;
};

// Writes `bytes` to a new file beside `file` and flushes it to disk. `prepare` gives the new
// file its mode and owner first; it answers an `errno`, or 0.
template <typename Prepare>
aerie::Result<FileBeside> write_file_beside(const std::filesystem::path& file,
                                            std::string_view bytes, Prepare prepare) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::string path = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return aerie::error(last_os_error_text());
    FileBeside beside(path);
    int failure = prepare(fd);
    if (failure == 0)
        failure = write_all_at_start(fd, bytes);
    if (failure == 0 && fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        return aerie::error(os_error_text(failure));
    return beside;
}

aerie::Status refuse_folder(const std::filesystem::path& file, struct stat& existing,
                            bool& exists) {
    exists = stat(file.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return aerie::error(os_error_text(EISDIR));
    return aerie::success();
}

} // namespace

aerie::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    const AtomicWriteOptions& options) {
    std::filesystem::path file = follow_links(target);
    struct stat existing;
    bool exists = false;
    if (auto refused = refuse_folder(file, existing, exists); !refused)
        return refused;
    mode_t mode = options.mode ? *options.mode
                  : exists     ? (existing.st_mode & 07777)
                               : default_mode();
    auto beside = write_file_beside(file, bytes, [&](int fd) {
        if (fchmod(fd, mode) != 0)
            return errno;
        if (exists && !options.mode &&
            (existing.st_uid != geteuid() || existing.st_gid != getegid()))
            (void)!fchown(fd, existing.st_uid, existing.st_gid);
        return 0;
    });
    if (!beside)
        return std::move(beside).take_error();
    return beside->rename_over(file);
}

aerie::Status rewrite_file_in_place(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path file = follow_links(target);
    struct stat existing;
    bool exists = false;
    if (auto refused = refuse_folder(file, existing, exists); !refused)
        return refused;
    // The whole new content is written beside the file first, so that what would stop the
    // write (no space left, a size limit, an error of the disk) stops it before the file is
    // touched. Its space is given back before the file itself grows.
    if (auto beside = write_file_beside(file, bytes, [](int) { return 0; }); !beside)
        return std::move(beside).take_error();
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return aerie::error(last_os_error_text());
    if (int failure = write_all_at_start(fd.get(), bytes); failure != 0)
        return aerie::error(os_error_text(failure));
    if (ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || fsync(fd.get()) != 0)
        return aerie::error(last_os_error_text());
    return aerie::success();
}

} // namespace kestrune::platform
