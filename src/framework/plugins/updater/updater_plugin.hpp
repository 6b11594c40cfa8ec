#pragma once

#include "framework/core/plugin.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace aerie::plugins {

// The most an update package may hold, and the update document.
inline constexpr std::uint64_t update_package_limit = std::uint64_t{512} << 20;
inline constexpr std::uint64_t update_document_limit = std::uint64_t{1} << 20;

struct UpdaterOptions {
    // Trusted certificate authorities in place of the system's (empty: the system's).
    std::string ca_file;
    // The program file an update replaces; unset: the running AppImage, else the executable.
    std::optional<std::filesystem::path> install_target;
    std::uint64_t package_limit = update_package_limit;
};

// The updater: checks the configured endpoints for a newer version, downloads its package
// with progress events into a file beside the program's file (owner-only, its size bounded by
// the announced length and the package limit as it arrives), and installs only a package
// whose minisign signature verifies against the configured public key, by renaming that file
// over the program's.
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

} // namespace aerie::plugins
