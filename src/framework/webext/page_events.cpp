#include "framework/webext/page_events.hpp"

#include "framework/webext/app_document.hpp"
#include "framework/webext/document_channel.hpp"
#include "framework/webext/page_values.hpp"

#include <cstring>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// The property `name` of `object`, when `object` is an object.
JSCValue* property(JSCValue* object, const char* name) {
    return jsc_value_is_object(object) ? jsc_value_object_get_property(object, name) : nullptr;
}

bool shows_document(JSCValue* global, std::uint64_t document) {
    JSCValue* channel = property(global, page_global);
    JSCValue* id = channel ? property(channel, "document") : nullptr;
    const bool shows =
        id && jsc_value_is_number(id) && jsc_value_to_double(id) == static_cast<double>(document);
    for (JSCValue* held : {channel, id})
        if (held)
            g_object_unref(held);
    return shows;
}

void deliver(JSCContext* context, JSCValue* global, double handler, JSCValue* envelope) {
    JSCValue* internals = property(global, "__AERIE_INTERNALS__");
    JSCValue* run = internals ? property(internals, "runCallback") : nullptr;
    if (run && jsc_value_is_function(run)) {
        JSCValue* result = jsc_value_function_call(run, G_TYPE_DOUBLE, handler, JSC_TYPE_VALUE,
                                                   envelope, G_TYPE_NONE);
        if (result)
            g_object_unref(result);
    }
    jsc_context_clear_exception(context);
    for (JSCValue* held : {internals, run})
        if (held)
            g_object_unref(held);
}

// The event's envelope: its head, an object, with the payload put in. Only the payload is
// large, and only it is read as JSON or taken as text.
JSCValue* envelope_of(JSCContext* context, const Event& event) {
    JSCValue* envelope = jsc_value_new_from_json(context, event.head);
    if (jsc_context_get_exception(context) || !envelope || !jsc_value_is_object(envelope)) {
        jsc_context_clear_exception(context);
        if (envelope)
            g_object_unref(envelope);
        return nullptr;
    }
    JSCValue* payload = page_value(context, event.kind, event.body);
    if (!payload) {
        g_object_unref(envelope);
        return nullptr;
    }
    // An own property, as JSON.parse makes it: no setter of the page's runs.
    jsc_value_object_define_property_data(
        envelope, "payload",
        static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                           JSC_VALUE_PROPERTY_ENUMERABLE |
                                           JSC_VALUE_PROPERTY_WRITABLE),
        payload);
    g_object_unref(payload);
    return envelope;
}

// The frame that shows the page's document. Frames of other processes (with site isolation)
// are out of reach; the application's own documents always have theirs here.
WebKitFrame* main_frame(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void deliver_to_document(const Extension& extension, WebKitWebPage* page, const Event& event) {
    WebKitFrame* frame = main_frame(page);
    if (!shows_app_document(extension, frame))
        return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* global = jsc_context_get_global_object(context);
    if (shows_document(global, event.document)) {
        JSCValue* envelope = envelope_of(context, event);
        if (envelope) {
            deliver(context, global, static_cast<double>(event.handler), envelope);
            g_object_unref(envelope);
        }
    }
    g_object_unref(global);
    g_object_unref(context);
}

// Whether or not the event can be delivered, its segment goes back once it has been read.
void deliver_event(const Extension& extension, WebKitWebPage* page, WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    const std::optional<int> fd = message_fd(message);
    const std::optional<Event> event = fd ? read_event(params, *fd) : std::nullopt;
    if (event)
        deliver_to_document(extension, page, *event);
    give_back_segment(page, event_loan(params));
}

} // namespace

int receive_page_message(WebKitWebPage* page, WebKitUserMessage* message, void* data) {
    if (std::strcmp(webkit_user_message_get_name(message), event_message) != 0)
        return FALSE;
    deliver_event(*static_cast<const Extension*>(data), page, message);
    return TRUE;
}

} // namespace aerie::channel
