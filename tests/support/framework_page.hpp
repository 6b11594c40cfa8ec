#pragma once

#include "framework/plugins/updater/updater_plugin.hpp"
#include "test_page.hpp"

#include <optional>

namespace kestrune::testing {

// Builds the application's generated context; the page's assets are left out.
aerie::ApplicationContext generated_test_context();

// Adds the framework's core plugins and the application's plugins, in start-up's order, to
// `builder`. With `updater`, the updater is made with those options in place of its defaults.
void add_framework_plugins(aerie::Builder& builder,
                           const std::optional<aerie::plugins::UpdaterOptions>& updater = {});

} // namespace kestrune::testing
