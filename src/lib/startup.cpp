/*
 * Assembles the application in a fixed order and ends the process with status 1 on any failure
 * along the way. Plugins come first, then the managed states, the setup hook and the dispatcher.
 * Only then is the context built, so that `build` receives everything at once.
 */
#include "lib/startup.hpp"

#include "framework/plugins/default_plugins.hpp"
#include "fs_bridge/watcher_state.hpp"
#include "kragent/kragent_state.hpp"
#include "lib/context_thread.hpp"
#include "lib/dispatcher.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/migration.hpp"
#include "terminal/terminal_state.hpp"

#include <cstdio>
#include <unistd.h>

namespace kestrune {

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // `_exit` ends the process at once, without running exit handlers or flushing other streams,
    // which is why standard error is flushed first.
    _exit(1);
}

std::unique_ptr<aerie::Application> assemble_application() {
    aerie::Builder builder;
    for (auto& plugin : aerie::plugins::core_plugins())
        builder.plugin(std::move(plugin));
    for (auto& plugin : aerie::plugins::default_plugins())
        builder.plugin(std::move(plugin));

    // A state that cannot be created stops start-up before any context is built.
    auto kragent_state = kragent::KragentState::create();
    if (!kragent_state)
        fatal(kragent_state.error());
    builder.manage(std::make_shared<fs_bridge::FsWatcherState>())
        .manage(std::make_shared<terminal::TerminalState>())
        .manage(std::move(*kragent_state));

    builder.setup(migrate_legacy_data).invoke_handler(invoke_dispatch);

    auto context = build_context_on_thread(
        std::make_shared<aerie::plugins::EmbeddedAssetTable>(embedded_asset_data()));
    if (!context)
        fatal(context.error());

    auto app = builder.build(std::move(*context));
    if (!app)
        fatal("error while running kestrune desktop application: " + app.error());
    return std::move(*app);
}

} // namespace kestrune
