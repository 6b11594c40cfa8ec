#pragma once

#include "framework/core/application_handle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::auth {

using OptionalPath = std::optional<std::filesystem::path>;

// The file named `file_name` in the application data folder, or none when the folder cannot
// be resolved. Neither creates nor checks the folder.
OptionalPath app_data_file_path(const aerie::ApplicationHandle& app, std::string_view file_name);

// The file's whole text; none when there is no path, when the file cannot be read, or when it
// is not valid UTF-8. A leading byte-order mark stays in the text.
std::optional<std::string> read_data_file(const OptionalPath& path);

enum class FileAccess { usual, owner_only };

// Replaces the file with `bytes` (a new file renamed over the old one), creating its folder
// with mode 0700 when it is missing. Failures are ignored: the caller has another copy, or
// nothing better to do.
void write_data_file(const OptionalPath& path, std::string_view bytes, FileAccess access);

// Deletes the file, ignoring every failure (its absence too).
void delete_data_file(const OptionalPath& path);

} // namespace kestrune::auth
