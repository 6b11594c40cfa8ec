/*
 * Declares the factories that each build one plugin and hand it to the caller as its sole owner
 * through a unique_ptr, grouped into the framework core's plugins and the application's. The menu
 * and tray factories build plugins that reject every command.
 */
#pragma once

#include "framework/core/plugin.hpp"

#include <memory>

namespace aerie::plugins {

// The framework core's plugins.
std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_image_plugin();
std::unique_ptr<Plugin> make_menu_plugin();
std::unique_ptr<Plugin> make_resources_plugin();
std::unique_ptr<Plugin> make_tray_plugin();

// The application's plugins.
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_updater_plugin();

} // namespace aerie::plugins
