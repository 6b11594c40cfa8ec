/*
 * Checks whether an address is on the application's origin and builds page addresses on it.
 */
#include "framework/gtk/app_origin.hpp"

#include "framework/webext/channel_protocol.hpp"

namespace aerie::gtk {

bool is_app_origin(std::string_view uri) {
    return channel::is_of_origin(uri, app_origin);
}

std::string app_page_url(std::string_view page) {
    // Every leading slash is dropped, so "/index.html" and "index.html" give the same address.
    while (page.starts_with('/'))
        page.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(page);
}

} // namespace aerie::gtk
