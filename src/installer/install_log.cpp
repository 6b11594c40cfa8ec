#include "installer/install_log.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::installer {
namespace {

void append(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

bool append_log_line(const std::filesystem::path& path, std::string_view line) {
    // O_NONBLOCK keeps a FIFO planted at the path from stalling the open; it is then refused
    // as not a regular file.
    platform::UniqueFd log(open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!log)
        return false;
    struct stat info;
    if (fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return false;
    // One write, so that lines of calls made at the same time do not interleave.
    std::string entry(line);
    entry += '\n';
    append(log.get(), entry);
    return true;
}

} // namespace kestrune::installer
