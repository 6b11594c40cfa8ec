#pragma once

// The capability set: what the application's own pages may call of the framework's core and
// plugins. The application's own commands are not part of it.

#include <array>
#include <string_view>

namespace kestrune::config {

struct MainCapability {
    // Only pages of the application's own origin; no remote address is granted anything.
    static constexpr bool local = true;
    static constexpr std::array<std::string_view, 1> windows = {"*"};
    static constexpr std::array<std::string_view, 8> permissions = {
        "core:default",   "core:webview:allow-print", "dialog:default", "fs:default",
        "opener:default", "process:default",          "shell:default",  "updater:default"};
};

} // namespace kestrune::config
