#include "lib/generated_context.hpp"

namespace kestrune {

aerie::Result<aerie::ApplicationContext>
generated_context(std::shared_ptr<const aerie::AssetProvider> assets) {
    aerie::ApplicationContext context;
    context.config.product_name = "Kestrune";
    context.config.version = "0.11.7";
    context.config.identifier = "com.kestrune.app";

    aerie::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Kestrune";
    window.width = 1400;
    window.height = 900;
    window.min_width = 900;
    window.min_height = 600;
    window.maximized = true;
    window.drag_drop_enabled = false;
    window.devtools = true;
    context.config.windows.push_back(window);

    context.package.name = "Kestrune";
    context.package.version = {0, 11, 7, "", ""};
    context.package.package_name = "kestrune-desktop";

    context.assets = std::move(assets);
    for (const char* command : {"plugin:event|listen", "plugin:event|unlisten"})
        context.access.allow(command);
    return context;
}

} // namespace kestrune
