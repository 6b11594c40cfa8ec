#pragma once

#include "framework/core/access_control.hpp"
#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <string>
#include <vector>

namespace aerie {

// What a group of windows of one origin may do.
struct Capability {
    bool local = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    // References such as "core:default", "dialog:default" or "core:webview:allow-print".
    std::vector<std::string> permissions;
};

// Resolves `capabilities` through `manifests` into the access-control data: one grant per
// allowed command and window pattern, the denied commands, and each plugin's global scope.
// A reference that names no manifest, permission or set is an error.
Result<AccessControl> resolve_capabilities(const std::vector<Capability>& capabilities,
                                           std::vector<PermissionManifest> manifests);

} // namespace aerie
