#pragma once

#include "framework/core/result.hpp"

#include <filesystem>

namespace kestrune::platform {

// Makes `folder` exist as a folder only its owner can enter: missing folders on the way are
// created with mode 0700, and `folder` itself, when it is ours, loses any group and other
// access. Fails with the I/O error text of the first folder that cannot be created.
aerie::Status ensure_private_folder(const std::filesystem::path& folder);

} // namespace kestrune::platform
