// The web-process extension: gives documents of the application's origin the channel to the
// native side, delivers native events to them, and keeps every other page off the
// framework's reserved paths.
#include "framework/webext/app_document.hpp"
#include "framework/webext/channel_protocol.hpp"
#include "framework/webext/document_channel.hpp"
#include "framework/webext/page_events.hpp"

#include <string_view>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The framework's own paths on the application's origin ("/.aerie/", where calls were once
// posted) serve nothing: a request for them, of any size and from any page, never leaves
// the web process. (The request's method is not known here.)
gboolean refuse_framework_paths(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*,
                                gpointer data) {
    const auto* extension = static_cast<const Extension*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    return uri && std::string_view(uri).starts_with(extension->origin + "/.aerie/");
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
    const auto* extension = static_cast<const Extension*>(data);
    if (shows_app_document(*extension, frame))
        install_document_channel(*extension, world, page, frame);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    g_signal_connect(page, "send-request", G_CALLBACK(refuse_framework_paths), data);
    g_signal_connect(page, "user-message-received", G_CALLBACK(receive_page_message), data);
}

} // namespace
} // namespace aerie::channel

// The host passes the application's origin as "(s)".
extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                               const GVariant* user_data) {
    const char* origin = nullptr;
    if (!user_data ||
        !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE("(s)")))
        return;
    g_variant_get(const_cast<GVariant*>(user_data), "(&s)", &origin);
    // Lives as long as the web process.
    auto* extension = new aerie::channel::Extension{web_extension, origin};
    g_signal_connect(web_extension, "page-created", G_CALLBACK(aerie::channel::on_page_created),
                     extension);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(aerie::channel::on_window_object_cleared), extension);
}
