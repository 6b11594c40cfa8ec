#pragma once

#include "framework/core/access_control.hpp"
#include "framework/core/json.hpp"
#include "framework/core/semver.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aerie {

class ApplicationHandle;

// One window of the configuration; only the settings this framework acts on.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Aerie";
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool maximized = false;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool center = false;
    bool fullscreen = false;
    bool drag_drop_enabled = true;
    bool devtools = false;
    bool create = true;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string package_name;
    std::string authors;
    std::string description;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string frontend_dist;
    std::string dev_url;
    // The installers' icons, in order; the running program does not use them.
    std::vector<std::string> bundle_icons;
    // Settings by plugin name, as each plugin reads them.
    Json plugins = Json::object();
};

// A hash source of an inline or embedded script or style ("'sha256-<Base64>'").
struct HashSource {
    enum class Kind { script, style };
    Kind kind = Kind::script;
    std::string_view text;
};

// The page's files, found by their URL path ("/index.html").
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void on_start(const ApplicationHandle&) const {}
    // The file's bytes for an exact key, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const = 0;
    // Every entry in table order with its bytes as stored.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
    entries() const {
        return {};
    }
    // The hash sources of an HTML page's own inline scripts and styles, then those of every
    // embedded script.
    virtual std::vector<HashSource> page_script_hashes(std::string_view) const { return {}; }
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // RGBA pixels, row by row.
    std::vector<std::uint8_t> rgba;
};

// The compiled-in configuration that the application is built from.
struct ApplicationContext {
    AppConfig config;
    PackageInfo package;
    std::shared_ptr<const AssetProvider> assets;
    WindowIcon window_icon;
    AccessControl access;
    // Page scripts added to every page of the application's origin, in order.
    std::vector<std::string> global_scripts;
};

} // namespace aerie
