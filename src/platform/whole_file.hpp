#pragma once

#include <fcntl.h>
#include <optional>
#include <string>

namespace kestrune::platform {

// The whole content of a file whose size is not known beforehand, such as those of /proc;
// nothing when it cannot be opened or read. A relative `path` is taken from `dir_fd`.
std::optional<std::string> read_whole_file(const char* path, int dir_fd = AT_FDCWD);

} // namespace kestrune::platform
