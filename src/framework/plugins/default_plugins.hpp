#pragma once

#include "framework/core/plugin.hpp"

#include <memory>
#include <vector>

namespace aerie::plugins {

// The plugins opener, dialog, fs, shell, process and updater, in that order, with the
// settings the context gives them.
std::vector<std::unique_ptr<Plugin>> default_plugins();

// The framework core's plugins besides events: app, window, webview, path, image, menu,
// resources and tray.
std::vector<std::unique_ptr<Plugin>> core_plugins();

} // namespace aerie::plugins
