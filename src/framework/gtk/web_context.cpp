#include "framework/gtk/web_context.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

namespace fs = std::filesystem;

// Where the web view kept its cache before all of its folders moved into its data folder;
// what pages left there is removed.
void remove_former_cache(const AppPaths& paths) {
    auto cache = paths.cache_dir();
    std::error_code ignored;
    if (cache)
        fs::remove_all(*cache / webview_data_folder, ignored);
}

} // namespace

WebKitWebContext* make_web_context(const AppPaths& paths) {
    // Every folder of the web view (its storage, local storage, media keys and HTTP cache)
    // lies in its data folder, which the fs scope denies to the page.
    auto folder = paths.webview_data_dir();
    const std::string data = folder ? folder->string() : std::string();
    const std::string cache = folder ? (*folder / "cache").string() : std::string();
    remove_former_cache(paths);
    WebKitWebsiteDataManager* storage = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                     data.empty() ? nullptr : data.c_str(), "base-cache-directory",
                     cache.empty() ? nullptr : cache.c_str(), nullptr));
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage, nullptr));
    g_object_unref(storage);
    return context;
}

} // namespace aerie::gtk
