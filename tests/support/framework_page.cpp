/*
 * Test helpers for starting the application under the framework: one builds the generated context
 * and ends the test process when that fails, the other registers the core plugins and then the
 * default ones, optionally replacing the updater.
 */
#include "framework_page.hpp"

#include "framework/plugins/default_plugins.hpp"
#include "lib/generated_context.hpp"

#include <gtest/gtest.h>

namespace kestrune::testing {

aerie::ApplicationContext generated_test_context() {
    auto context = generated_context(nullptr);
    if (!context) {
        ADD_FAILURE() << "the context did not build: " << context.error();
        // The function has no context it could return, so the process ends here, after ADD_FAILURE
        // has recorded the reason.
        std::abort();
    }
    return std::move(*context);
}

void add_framework_plugins(aerie::Builder& builder,
                           const std::optional<aerie::plugins::UpdaterOptions>& updater) {
    for (auto& plugin : aerie::plugins::core_plugins())
        builder.plugin(std::move(plugin));
    for (auto& plugin : aerie::plugins::default_plugins()) {
        // Only the plugin named "updater" is replaced, in its own place in the list, so the order
        // of registration is unchanged.
        if (updater && plugin->name() == "updater")
            plugin = aerie::plugins::make_updater_plugin(*updater);
        builder.plugin(std::move(plugin));
    }
}

} // namespace kestrune::testing
