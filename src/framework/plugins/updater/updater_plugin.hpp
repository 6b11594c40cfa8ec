#pragma once

#include "framework/core/plugin.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace aerie::plugins {

struct UpdaterOptions {
    // Trusted certificate authorities in place of the system's (empty: the system's).
    std::string ca_file;
    // The program file an update replaces; unset: the running AppImage, else the executable.
    std::optional<std::filesystem::path> install_target;
};

// The updater: checks the configured endpoints for a newer version, downloads its package
// with progress events, and installs only a package whose minisign signature verifies
// against the configured public key.
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options);

} // namespace aerie::plugins
