#pragma once

#include "framework/core/permission_manifest.hpp"

#include <vector>

namespace aerie::plugins {

// The stock permissions of the framework's core ("core", "core:app", ..., "core:window") and
// of the plugins dialog, fs, opener, process, shell and updater.
std::vector<PermissionManifest> framework_manifests();

} // namespace aerie::plugins
