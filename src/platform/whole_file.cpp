/*
 * Reads a whole file in 16 KiB blocks until a read returns zero, so no size is needed beforehand.
 */
#include "platform/whole_file.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>

namespace kestrune::platform {

std::optional<std::string> read_whole_file(const char* path, int dir_fd) {
    UniqueFd file(openat(dir_fd, path, O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[16384];
    while (true) {
        // A read interrupted by a signal (EINTR) is retried; any other failure drops what was read
        // and gives nothing.
        ssize_t n = read(file.get(), buffer, sizeof buffer);
        if (n > 0)
            content.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return content;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

} // namespace kestrune::platform
