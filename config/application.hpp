#pragma once

// The application's configuration, compiled into the program. Nothing here is read from a
// file at run time; a new configuration arrives only with a new executable.

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::config {

// Identity.
inline constexpr std::string_view product_name = "Kestrune";
inline constexpr std::string_view version = "0.11.7";
inline constexpr std::string_view identifier = "com.kestrune.app";

// Package information.
inline constexpr std::string_view package_name = "kestrune-desktop";
inline constexpr std::string_view authors = "Kestrune";
inline constexpr std::string_view description =
    "Kestrune desktop: the Kestrune workspace with local vaults, terminals and agent runs";

// The one window. Settings not named here keep the framework's defaults.
struct MainWindow {
    static constexpr std::string_view label = "main";
    static constexpr std::string_view url = "index.html";
    static constexpr std::string_view title = product_name;
    static constexpr double width = 1400;
    static constexpr double height = 900;
    static constexpr double min_width = 900;
    static constexpr double min_height = 600;
    static constexpr bool maximized = true;
    // Files dropped on the window are left to the page.
    static constexpr bool drag_drop_enabled = false;
    static constexpr bool devtools = true;
};

// Build: the development server (used only by a development build) and the front end's build
// output relative to this folder, which the build embeds.
inline constexpr std::string_view dev_url = "http://localhost:3000";
inline constexpr std::string_view frontend_dist = "../out";

// Packaging: the icons the installers use, in this order.
inline constexpr std::array<std::string_view, 5> bundle_icons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

// Updater: the one update document every installation fetches, and the Base64 form of the
// minisign public key (comment line and key line) that release packages are signed with.
inline constexpr std::string_view updater_endpoint =
    "https://cdn.kestrune.com/desktop/updates.json";
inline constexpr std::string_view updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjk5NTc3MzkxMzM3NDA2OQpSV1JwUURjVE9Y"
    "ZVZ1Wi9SQXhlQlBoR0wvNzVJeDVLa3hSR3czQTRDZEZWaFV1TnA1TWFpSk11OQo=";

// Security: no content-security policy, no extra response headers, no isolation frame and no
// prototype freezing; the framework serves pages unchanged. The capability set is in
// capabilities.hpp.

// The window icon: 32 x 32 RGBA pixels, used as they are.
inline constexpr std::uint32_t window_icon_size = 32;
inline constexpr std::array<std::uint8_t, window_icon_size* window_icon_size* 4> window_icon_rgba =
    {
#include "window_icon_pixels.inc"
};

} // namespace kestrune::config
