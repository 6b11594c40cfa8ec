#include "framework/webext/page_events.hpp"

#include "framework/webext/app_document.hpp"
#include "framework/webext/document_channel.hpp"
#include "framework/webext/page_values.hpp"

#include <cstring>
#include <jsc/jsc.h>
#include <utility>
#include <vector>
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

// Runs the page's callback with the envelope; gives what the callback answered.
JSCValue* deliver(JSCContext* context, JSCValue* global, double handler, JSCValue* envelope) {
    JSCValue* internals = property(global, "__AERIE_INTERNALS__");
    JSCValue* run = internals ? property(internals, "runCallback") : nullptr;
    JSCValue* result = nullptr;
    if (run && jsc_value_is_function(run))
        result = jsc_value_function_call(run, G_TYPE_DOUBLE, handler, JSC_TYPE_VALUE, envelope,
                                         G_TYPE_NONE);
    jsc_context_clear_exception(context);
    for (JSCValue* held : {internals, run})
        if (held)
            g_object_unref(held);
    return result;
}

// "(at)" of `sequences`.
GVariant* sequence_list(const std::vector<std::uint64_t>& sequences) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("at"));
    for (std::uint64_t sequence : sequences)
        g_variant_builder_add(&list, "t", static_cast<guint64>(sequence));
    return g_variant_new("(at)", &list);
}

// Sends the host the events taken since the last time, page by page.
gboolean tell_taken(gpointer data) {
    auto* extension = static_cast<Extension*>(data);
    extension->taken_source = 0;
    for (auto& [page_id, sequences] : std::exchange(extension->taken, {})) {
        WebKitWebPage* page = webkit_web_extension_get_page(extension->web_extension, page_id);
        if (!page)
            continue;
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new(taken_message, sequence_list(sequences)), nullptr,
            nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

// One held event, until its listener's promise settles.
struct HeldEvent {
    Extension* extension;
    std::uint64_t page_id;
    std::uint64_t sequence;
    bool settled = false;
};

void on_settled(GPtrArray*, gpointer data) {
    auto* held = static_cast<HeldEvent*>(data);
    if (std::exchange(held->settled, true))
        return;
    Extension& extension = *held->extension;
    extension.taken[held->page_id].push_back(held->sequence);
    // At the priority of the page's own work: an idle source would wait behind a busy page.
    if (!extension.taken_source)
        extension.taken_source =
            g_idle_add_full(G_PRIORITY_DEFAULT, tell_taken, &extension, nullptr);
}

// Whether the page holds the event: its callback answered with a promise (any value with a
// `then` function), which takes the event once it settles either way.
bool hold_until_settled(JSCContext* context, JSCValue* result, HeldEvent held) {
    JSCValue* then = property(result, "then");
    const bool thenable = then && jsc_value_is_function(then);
    if (then)
        g_object_unref(then);
    jsc_context_clear_exception(context);
    if (!thenable)
        return false;
    JSCValue* settle = jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(on_settled), new HeldEvent(held),
        [](gpointer data) { delete static_cast<HeldEvent*>(data); }, G_TYPE_NONE);
    JSCValue* chained = jsc_value_object_invoke_method(result, "then", JSC_TYPE_VALUE, settle,
                                                       JSC_TYPE_VALUE, settle, G_TYPE_NONE);
    const bool attached = !jsc_context_get_exception(context);
    jsc_context_clear_exception(context);
    for (JSCValue* made : {chained, settle})
        if (made)
            g_object_unref(made);
    return attached;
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

// Runs the event's listener in the document of `context`; gives whether the page holds the
// event (see `hold_until_settled`).
bool deliver_to_document(Extension& extension, WebKitWebPage* page, JSCContext* context,
                         JSCValue* global, const Event& event) {
    if (!shows_document(global, event.document))
        return false;
    JSCValue* envelope = envelope_of(context, event);
    if (!envelope)
        return false;
    JSCValue* result = deliver(context, global, static_cast<double>(event.handler), envelope);
    const bool holds =
        result && event.paced &&
        hold_until_settled(context, result,
                           HeldEvent{&extension, webkit_web_page_get_id(page), event.sequence});
    if (result)
        g_object_unref(result);
    g_object_unref(envelope);
    return holds;
}

// Runs the listeners of every event of the message, in order, while the main frame shows a
// document of the application, and replies with the events the page holds (none when the
// message cannot be used), which also tells the host that the message's memfd may be written
// again.
void deliver_events(Extension& extension, WebKitWebPage* page, WebKitUserMessage* message) {
    const std::optional<int> fd = message_fd(message);
    const std::optional<std::vector<Event>> events =
        fd ? read_events(webkit_user_message_get_parameters(message), *fd) : std::nullopt;
    std::vector<std::uint64_t> held;
    WebKitFrame* frame = main_frame(page);
    if (events && !events->empty() && shows_app_document(extension, frame)) {
        JSCContext* context = webkit_frame_get_js_context(frame);
        JSCValue* global = jsc_context_get_global_object(context);
        for (const Event& event : *events)
            if (deliver_to_document(extension, page, context, global, event))
                held.push_back(event.sequence);
        g_object_unref(global);
        g_object_unref(context);
    }
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(events_message, sequence_list(held)));
}

} // namespace

int receive_page_message(WebKitWebPage* page, WebKitUserMessage* message, void* data) {
    if (std::strcmp(webkit_user_message_get_name(message), events_message) != 0)
        return FALSE;
    deliver_events(*static_cast<Extension*>(data), page, message);
    return TRUE;
}

} // namespace aerie::channel
