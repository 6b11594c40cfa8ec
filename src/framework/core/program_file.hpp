#pragma once

#include "framework/core/result.hpp"

#include <filesystem>

namespace aerie {

// The file the running program was started from: the AppImage named by $APPIMAGE, else the
// executable. Ask at start: once an update has replaced that file, the process's own link to
// its executable names the old, removed file.
Result<std::filesystem::path> program_file();

} // namespace aerie
