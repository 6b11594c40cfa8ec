#include "framework/webext/app_document.hpp"

#include "framework/webext/channel_protocol.hpp"

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The serialised security origin of the document `frame` shows ("null" for an opaque one),
// owned by the caller (g_free); null when there is no document. The window's `document` is
// unforgeable, so no script of the page can put another in its place; the page's own `origin`
// property can be replaced and is not asked.
char* security_origin(WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* document = jsc_value_object_get_property(global, "document");
    char* origin = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitDOMNode* node = document ? webkit_dom_node_for_js_value(document) : nullptr;
    if (node && WEBKIT_DOM_IS_DOCUMENT(node))
        origin = webkit_dom_document_get_origin(WEBKIT_DOM_DOCUMENT(node));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (gpointer held : {static_cast<gpointer>(document), static_cast<gpointer>(global),
                          static_cast<gpointer>(context)})
        if (held)
            g_object_unref(held);
    return origin;
}

} // namespace

bool shows_app_document(const Extension& extension, WebKitFrame* frame) {
    const char* uri = frame ? webkit_frame_get_uri(frame) : nullptr;
    if (!uri || !is_of_origin(uri, extension.origin))
        return false;
    char* origin = security_origin(frame);
    const bool same = origin && extension.origin == origin;
    g_free(origin);
    return same;
}

} // namespace aerie::channel
