#pragma once

#include "framework/core/access_control.hpp"
#include "framework/core/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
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
    // Settings by plugin name, as each plugin reads them.
    Json plugins = Json::object();
};

// The page's files, found by their URL path ("/index.html").
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void on_start(const ApplicationHandle&) {}
    virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const = 0;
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
