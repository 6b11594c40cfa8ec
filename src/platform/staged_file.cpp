/*
 * Writes new contents to a uniquely named hidden file beside the target, then renames it over the
 * target. `create` resolves the target and makes the file. `append` writes at the tracked end
 * offset. `replace_target` sets the mode, flushes, renames and flushes the folder. Until the
 * rename succeeds, destruction or move-assignment unlinks the staged file; an empty `path_` marks
 * an object with nothing left to remove.
 */
#include "platform/staged_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace kestrune::platform {

aerie::Result<StagedFile> StagedFile::create(const std::filesystem::path& target) {
    // A link at the target is followed: the file it names is the one replaced.
    std::error_code failed;
    std::filesystem::path file = std::filesystem::canonical(target, failed);
    // A target that does not exist yet cannot be resolved, so the path is used as given.
    if (failed)
        file = target;
    std::filesystem::path folder = file.parent_path();
    // A bare name such as "notes.txt" has no parent, so the file is staged in the current folder.
    if (folder.empty())
        folder = ".";
    // /a/notes.txt gives /a/.notes.txt.XXXXXX, whose six Xs mkostemp replaces in place in `name`.
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // Made with O_EXCL and mode 0600.
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return aerie::error(last_os_error_text());
    return StagedFile(std::move(file), std::move(name), std::move(fd));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)), size_(std::exchange(other.size_, 0)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // The file this object still stages is unlinked before the other's is taken over.
        remove();
        target_ = std::move(other.target_);
        path_ = std::exchange(other.path_, {});
        fd_ = std::move(other.fd_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

StagedFile::~StagedFile() {
    remove();
}

void StagedFile::remove() {
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
    fd_.reset();
}

aerie::Status StagedFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes would make this loop spin forever, so it is reported as ENOSPC.
        if (written <= 0)
            return aerie::error(written < 0 ? last_os_error_text() : os_error_text(ENOSPC));
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
    return aerie::success();
}

aerie::Status StagedFile::replace_target(mode_t mode) {
    if (path_.empty())
        return aerie::error(os_error_text(EBADF));
    if (fchmod(fd_.get(), mode) != 0 || fsync(fd_.get()) != 0 ||
        rename(path_.c_str(), target_.c_str()) != 0)
        return aerie::error(last_os_error_text());
    // Cleared right after the rename, so the staged name is not unlinked again even if the folder
    // sync below fails.
    path_.clear();
    auto synced = sync_folder(target_, fd_.get());
    fd_.reset();
    return synced;
}

} // namespace kestrune::platform
