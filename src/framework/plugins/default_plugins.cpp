/*
 * Builds two lists of freshly made plugins through the factory functions, each in a fixed order.
 * Every call makes new instances, and the caller owns them through the returned pointers.
 */
#include "framework/plugins/default_plugins.hpp"

#include "framework/plugins/plugin_factories.hpp"

namespace aerie::plugins {

// The order follows the push_back sequence, so anything that walks this list meets opener first
// and updater last.
std::vector<std::unique_ptr<Plugin>> default_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_opener_plugin());
    plugins.push_back(make_dialog_plugin());
    plugins.push_back(make_fs_plugin());
    plugins.push_back(make_shell_plugin());
    plugins.push_back(make_process_plugin());
    plugins.push_back(make_updater_plugin());
    return plugins;
}

std::vector<std::unique_ptr<Plugin>> core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_app_plugin());
    plugins.push_back(make_window_plugin());
    plugins.push_back(make_webview_plugin());
    plugins.push_back(make_path_plugin());
    plugins.push_back(make_image_plugin());
    plugins.push_back(make_menu_plugin());
    plugins.push_back(make_resources_plugin());
    plugins.push_back(make_tray_plugin());
    return plugins;
}

} // namespace aerie::plugins
