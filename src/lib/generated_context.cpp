/*
 * Builds the application context from compiled-in configuration values, around the asset provider
 * it is given. `generated_context` fills in the window, the development address, bundle and
 * updater settings, package metadata, access control, the window icon and the page scripts. It
 * returns the first error it meets: an invalid development address, a version that does not parse,
 * or capabilities that fail to resolve.
 */
#include "lib/generated_context.hpp"

#include "config/application.hpp"
#include "config/capabilities.hpp"
#include "framework/core/capability.hpp"
#include "framework/plugins/page_scripts.hpp"
#include "framework/plugins/permission_manifests.hpp"

namespace kestrune {
namespace {

// The development server's address must be an absolute HTTP(S) address with a host.
aerie::Status check_dev_url(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"})
        if (url.starts_with(scheme) && url.size() > scheme.size() && url[scheme.size()] != '/')
            return aerie::success();
    return aerie::error("invalid development URL `" + std::string(url) + "`");
}

aerie::WindowConfig main_window() {
    using W = config::MainWindow;
    aerie::WindowConfig window;
    window.label = W::label;
    window.url = W::url;
    window.title = W::title;
    window.width = W::width;
    window.height = W::height;
    window.min_width = W::min_width;
    window.min_height = W::min_height;
    window.maximized = W::maximized;
    window.drag_drop_enabled = W::drag_drop_enabled;
    window.devtools = W::devtools;
    return window;
}

aerie::Result<aerie::AccessControl> access_control() {
    using C = config::MainCapability;
    aerie::Capability capability{C::local, {}, {}, {}};
    for (std::string_view pattern : C::windows) {
        // An empty window pattern is refused before resolving, and the message shows it as an
        // empty pair of backticks.
        if (pattern.empty())
            return aerie::error("invalid window pattern ``");
        capability.windows.emplace_back(pattern);
    }
    for (std::string_view permission : C::permissions)
        capability.permissions.emplace_back(permission);
    return aerie::resolve_capabilities({capability}, aerie::plugins::framework_manifests());
}

} // namespace

aerie::Result<aerie::ApplicationContext>
generated_context(std::shared_ptr<const aerie::AssetProvider> assets) {
    aerie::ApplicationContext context;
    auto& app = context.config;
    app.product_name = config::product_name;
    app.version = config::version;
    app.identifier = config::identifier;
    app.windows.push_back(main_window());

    // A bad development address ends the build before the address is stored.
    if (auto valid = check_dev_url(config::dev_url); !valid)
        return std::move(valid).take_error();
    app.dev_url = config::dev_url;
    app.frontend_dist = config::frontend_dist;
    app.bundle_icons.assign(config::bundle_icons.begin(), config::bundle_icons.end());
    // The updater settings go in as JSON under `updater`: a one-element `endpoints` array and the
    // `pubkey` string.
    app.plugins = aerie::Json{{"updater",
                               {{"endpoints", aerie::Json::array({config::updater_endpoint})},
                                {"pubkey", config::updater_pubkey}}}};

    context.assets = std::move(assets);

    // The version string must parse as a semantic version; the parse error is returned as it is.
    auto version = aerie::parse_semver(config::version);
    if (!version)
        return std::move(version).take_error();
    context.package = {std::string(config::product_name), std::move(*version),
                       std::string(config::package_name), std::string(config::authors),
                       std::string(config::description)};

    auto access = access_control();
    if (!access)
        return std::move(access).take_error();
    context.access = std::move(*access);

    // The icon is square, with width and height both `window_icon_size`, and its RGBA bytes are
    // copied into the context.
    context.window_icon = {config::window_icon_size, config::window_icon_size,
                           std::vector<std::uint8_t>(config::window_icon_rgba.begin(),
                                                     config::window_icon_rgba.end())};
    context.global_scripts = aerie::plugins::global_api_scripts();
    return context;
}

} // namespace kestrune
