#include "framework/gtk/web_context.hpp"

#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

std::string webkit_folder(const Result<std::filesystem::path>& base) {
    return base ? (*base / "webkit").string() : std::string();
}

} // namespace

WebKitWebContext* make_web_context(const AppPaths& paths) {
    const std::string data = webkit_folder(paths.local_data_dir());
    const std::string cache = webkit_folder(paths.cache_dir());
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
