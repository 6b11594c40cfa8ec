#pragma once

// Memfds that carry a large body from one process to the other. The writer seals a memfd's
// size before handing it over, and a memfd used once also against writes. The reader reads
// with pread into memory of its own and never maps a memfd, so nothing the other side does to
// it can fault the reader.

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace aerie::channel {

using kestrune::platform::UniqueFd;

// A new memfd of `size` bytes, ready to be written; invalid on failure.
inline UniqueFd make_memfd(const char* name, std::size_t size) {
    UniqueFd fd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd && ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        fd.reset();
    return fd;
}

// Writes all of `bytes` at `offset`.
inline bool write_at(int fd, std::string_view bytes, std::size_t offset) {
    while (!bytes.empty()) {
        ssize_t wrote = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
        offset += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Fixes the memfd's size and contents for good, as it is handed over.
inline bool seal(int fd) {
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

// Whether the memfd's size and contents are fixed for good, as `seal` leaves them; false for
// anything but a memfd.
inline bool is_sealed(int fd) {
    constexpr int fixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & fixed) == fixed;
}

// Fixes the memfd's size for good; its contents stay writable for reuse.
inline bool seal_size(int fd) {
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
}

// A sealed memfd holding exactly `bytes`; invalid on failure.
inline UniqueFd sealed_memfd_of(const char* name, std::string_view bytes) {
    UniqueFd fd = make_memfd(name, bytes.size());
    if (!fd || !write_at(fd.get(), bytes, 0) || !seal(fd.get()))
        fd.reset();
    return fd;
}

// The size of the file behind `fd`, or -1.
inline long long file_size(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Reads `length` bytes of `fd` from `offset` on into `into`; false when it holds fewer.
inline bool read_exactly(int fd, void* into, std::size_t length, std::size_t offset = 0) {
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, at + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace aerie::channel
