#include "platform/atomic_file.hpp"

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/falloc.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

std::filesystem::path folder_of(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? "." : folder;
}

// Writes all of `bytes` at `offset`; the error is the `errno` of the failure.
int write_all_at(int fd, std::string_view bytes, off_t offset) {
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

// Copies the first `size` bytes of `from` over the start of `to` through memory used again for
// each piece; the error is the `errno` of the failure.
int copy_through_memory(int from, int to, off_t done, off_t size) {
    std::vector<char> piece(static_cast<std::size_t>(std::min<off_t>(size - done, 1 << 20)));
    while (done < size) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - done, piece.size()));
        ssize_t got = pread(from, piece.data(), wanted, done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (int failure = write_all_at(to, {piece.data(), static_cast<std::size_t>(got)}, done))
            return failure;
        done += got;
    }
    return 0;
}

// The same, within the system where it can.
int copy_over(int from, int to, off_t size) {
    off_t done = 0;
    while (done < size) {
        off_t in = done, out = done;
        ssize_t copied =
            copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - done), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return copy_through_memory(from, to, done, size);
        if (copied <= 0)
            return copied < 0 ? errno : EIO;
        done += copied;
    }
    return 0;
}

// A new file in the folder of a target, named after it, removed again when this goes unless
// it has been renamed over the target. Its descriptor stays open until then.
class FileBeside {
public:
    // Creates the file with `mode`, less the umask, as any new file is created.
    static aerie::Result<FileBeside> create(const std::filesystem::path& file, mode_t mode) {
        const std::string stem =
            (folder_of(file) / ("." + file.filename().string() + ".")).string();
        static constexpr char letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[6];
            if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
                return aerie::error(last_os_error_text());
            std::string path = stem;
            for (unsigned char r : random)
                path.push_back(letters[r % (sizeof letters - 1)]);
            UniqueFd fd(
                open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
            if (fd)
                return FileBeside(std::move(path), std::move(fd));
            if (errno != EEXIST)
                return aerie::error(last_os_error_text());
        }
        return aerie::error(os_error_text(EEXIST));
    }

    FileBeside(FileBeside&& other) noexcept
        : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)), size_(other.size_) {}
    FileBeside& operator=(FileBeside&&) = delete;
    ~FileBeside() {
        if (!path_.empty())
            unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }

    // Writes `content` as the whole file and flushes it to disk.
    aerie::Status write_durably(const FileContent& content) {
        off_t offset = 0;
        auto made = content([&](std::string_view piece) -> aerie::Status {
            if (int failure = write_all_at(fd(), piece, offset); failure != 0)
                return aerie::error(os_error_text(failure));
            offset += static_cast<off_t>(piece.size());
            return aerie::success();
        });
        if (!made)
            return made;
        size_ = offset;
        if (fsync(fd()) != 0)
            return aerie::error(last_os_error_text());
        return aerie::success();
    }

    // The size of what `write_durably` wrote.
    off_t size() const { return size_; }

    aerie::Status rename_over(const std::filesystem::path& file) {
        if (rename(path_.c_str(), file.c_str()) != 0)
            return aerie::error(last_os_error_text());
        path_.clear();
        return aerie::success();
    }

private:
    FileBeside(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    UniqueFd fd_;
    off_t size_ = 0;
};

aerie::Status refuse_folder(const std::filesystem::path& file, struct stat& existing,
                            bool& exists) {
    exists = stat(file.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return aerie::error(os_error_text(EISDIR));
    return aerie::success();
}

} // namespace

// A folder that cannot be opened for this (one the user may write into but not list), or whose
// file system does not sync folders, is made durable with the whole file system.
aerie::Status sync_folder(const std::filesystem::path& file, int file_fd) {
    UniqueFd folder(open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder && fsync(folder.get()) == 0)
        return aerie::success();
    if (folder && errno != EINVAL)
        return aerie::error(last_os_error_text());
    if (syncfs(file_fd) != 0)
        return aerie::error(last_os_error_text());
    return aerie::success();
}

FileContent whole_content(std::string_view bytes) {
    return [bytes](const PutPiece& put) { return put(bytes); };
}

aerie::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    const AtomicWriteOptions& options) {
    return write_file_atomically(target, whole_content(bytes), options);
}

aerie::Status write_file_atomically(const std::filesystem::path& target, const FileContent& content,
                                    const AtomicWriteOptions& options) {
    std::filesystem::path file = follow_links(target);
    struct stat existing;
    bool exists = false;
    if (auto refused = refuse_folder(file, existing, exists); !refused)
        return refused;
    // A new file of no given mode is created 0666 less the umask, by the system itself: the
    // umask is never read or changed here (it belongs to every thread of the process).
    const bool keep_mode = exists && !options.mode;
    auto beside = FileBeside::create(file, options.mode || keep_mode ? 0600 : 0666);
    if (!beside)
        return std::move(beside).take_error();
    if (options.mode && fchmod(beside->fd(), *options.mode) != 0)
        return aerie::error(last_os_error_text());
    if (keep_mode) {
        if (fchmod(beside->fd(), existing.st_mode & 07777) != 0)
            return aerie::error(last_os_error_text());
        if (existing.st_uid != geteuid() || existing.st_gid != getegid())
            (void)!fchown(beside->fd(), existing.st_uid, existing.st_gid);
    }
    if (auto written = beside->write_durably(content); !written)
        return written;
    if (auto renamed = beside->rename_over(file); !renamed)
        return renamed;
    return sync_folder(file, beside->fd());
}

aerie::Status rewrite_file_in_place(const std::filesystem::path& target,
                                    const FileContent& content) {
    std::filesystem::path file = follow_links(target);
    struct stat existing;
    bool exists = false;
    if (auto refused = refuse_folder(file, existing, exists); !refused)
        return refused;
    // The whole new content is written beside the file first, so that what would stop the
    // write (no space left, a size limit, an error of the disk) stops it before the file is
    // touched, and made durable with its name: until the file itself has been rewritten and
    // flushed, a crash leaves the whole new content beside it.
    auto trial = FileBeside::create(file, 0600);
    if (!trial)
        return std::move(trial).take_error();
    if (auto written = trial->write_durably(content); !written)
        return written;
    if (auto synced = sync_folder(file, trial->fd()); !synced)
        return synced;
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return aerie::error(last_os_error_text());
    // The file's blocks are reserved before it is touched, so that it cannot run out of space
    // part of the way while the copy beside it is still held.
    const off_t size = trial->size();
    if (fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
        return aerie::error(last_os_error_text());
    if (int failure = copy_over(trial->fd(), fd.get(), size); failure != 0)
        return aerie::error(os_error_text(failure));
    if (ftruncate(fd.get(), size) != 0 || fsync(fd.get()) != 0)
        return aerie::error(last_os_error_text());
    // Only now is the copy beside the file removed (as `trial` goes).
    return aerie::success();
}

} // namespace kestrune::platform
