#pragma once

#include "framework/core/plugin.hpp"

#include <memory>
#include <vector>

namespace aerie::plugins {

// The plugins opener, dialog, fs, shell, process and updater, in that order, with their
// default settings.
std::vector<std::unique_ptr<Plugin>> default_plugins();

} // namespace aerie::plugins
