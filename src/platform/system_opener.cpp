/*
 * Turns a target string into a URI and hands it to GIO's default-application launcher. Text with a
 * scheme passes through unchanged; anything else goes through a GFile to get a file URI. The small
 * deleters let unique_ptr release GLib memory, objects and errors on every return.
 */
#include "platform/system_opener.hpp"

#include <gio/gio.h>
#include <memory>

namespace kestrune::platform {
namespace {

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

} // namespace

std::string uri_for_target(const std::string& target) {
    // A null answer means no valid scheme, as for "docs/a.txt".
    if (g_uri_peek_scheme(target.c_str()))
        return target;
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(target.c_str()));
    std::unique_ptr<char, GFree> uri(g_file_get_uri(file.get()));
    return uri.get();
}

aerie::Status open_with_default_handler(const std::string& target) {
    if (target.empty())
        return aerie::error("Nothing to open: the target is empty");
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(uri_for_target(target).c_str(), nullptr, &raw_error))
        return aerie::success();
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    // The fallback text covers a failed launch that set no error.
    return aerie::error(error ? error->message : "The target could not be opened");
}

} // namespace kestrune::platform
