#include "framework/gtk/app_origin.hpp"

namespace aerie::gtk {

bool is_app_origin(std::string_view uri) {
    if (!uri.starts_with(app_origin))
        return false;
    std::string_view rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_page_url(std::string_view page) {
    while (page.starts_with('/'))
        page.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(page);
}

} // namespace aerie::gtk
