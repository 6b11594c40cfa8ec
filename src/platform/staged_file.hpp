#pragma once

#include "framework/core/result.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kestrune::platform {

// A file that is to take the place of `target` once written whole: made beside it (".<name>.
// XXXXXX", owner-only), written piece by piece, and removed again unless it replaces the
// target. Replacing is atomic and durable: the file is flushed, renamed over the target and
// the folder is flushed, so readers see the old file or the new one, never a part.
class StagedFile {
public:
    static aerie::Result<StagedFile> create(const std::filesystem::path& target);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    ~StagedFile();

    const std::filesystem::path& path() const { return path_; }
    // Open for reading and writing; what has been written starts at offset 0.
    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return size_; }

    aerie::Status append(std::string_view bytes);
    // Puts the file, with `mode`, in the target's place; it is no longer this object's.
    aerie::Status replace_target(mode_t mode);

private:
    StagedFile(std::filesystem::path target, std::filesystem::path path, UniqueFd fd)
        : target_(std::move(target)), path_(std::move(path)), fd_(std::move(fd)) {}
    void remove();

    std::filesystem::path target_;
    std::filesystem::path path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

} // namespace kestrune::platform
