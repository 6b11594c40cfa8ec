#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune::installer {

inline constexpr const char* install_log_path = "/tmp/kestrune-install.log";

// Appends `line` and a line feed to the log at `path`. The log lives in a folder every user
// can write to, so it is opened without following a link, created owner-only, and refused
// when it is not a regular file of this user. False when it cannot be opened (or is refused);
// a failing write after a successful open still counts as success.
bool append_log_line(const std::filesystem::path& path, std::string_view line);

} // namespace kestrune::installer
