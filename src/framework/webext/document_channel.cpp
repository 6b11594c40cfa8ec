/*
 * Gives each application document a frozen object under the page global whose `invoke` turns a
 * call into a message to the view and returns a promise of its answer. The script built from
 * `channel_maker` prepares the payload and calls the native `post`, which is bound to a
 * DocumentChannel that the function owns. `post_call` checks the arguments, reads the payload and
 * headers, and builds the message inline or around a sealed memfd. `on_answer` turns the reply
 * into a page value, gives the host's segment back, and settles the promise through the
 * PendingCall that held its functions meanwhile.
 */
#include "framework/webext/document_channel.hpp"

#include "framework/webext/channel_protocol.hpp"
#include "framework/webext/page_values.hpp"
#include "framework/webext/shared_memory.hpp"

#include <cstdint>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <string_view>
#include <webkit2/webkit-web-extension.h>

namespace aerie::channel {
namespace {

// Made before any script of the document runs, so it sees the language's own objects. Its
// readers turn a large body's bytes into the page's string or value.
constexpr const char* channel_maker = R"JS((function (post, document, large, limit) {
  "use strict";
  const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });
  // For ASCII alone it gives the same text, as a string of bytes made in one copy.
  const latin1 = new TextDecoder("windows-1252");
  const decode = TextDecoder.prototype.decode;
  const encoder = new TextEncoder();
  const encodeInto = TextEncoder.prototype.encodeInto;
  const Bytes = Uint8Array;
  const subarray = Uint8Array.prototype.subarray;
  const setBytes = Uint8Array.prototype.set;
  const substring = String.prototype.substring;
  const later = setTimeout;
  const cancel = clearTimeout;
  const apply = Reflect.apply;
  const parse = JSON.parse;
  const text = (bytes, ascii) => apply(decode, ascii ? latin1 : utf8, [bytes]);
  // Large bodies pass through memory kept for them, written again by each: a call's UTF-8 on
  // its way into the call's memfd, an answer's or event's text on its way to the page's
  // decoder. Memory made afresh for each costs more than the body itself. It goes once no large
  // body has come for a while.
  let kept = null;
  let release = 0;
  const keep = (bytes) => {
    kept = bytes;
    cancel(release);
    release = later(() => {
      kept = null;
    }, 30000);
  };
  // The UTF-8 of `json` and then of `member` (which may be ""), in that memory; the length of
  // the first is left in `jsonLength`.
  let jsonLength = 0;
  const utf8Of = (json, member) => {
    const length = json.length + member.length;
    let bytes = kept && kept.length >= length ? kept : new Bytes(length);
    let written = 0;
    const write = (part, after) => {
      const done = apply(encodeInto, encoder, [part, apply(subarray, bytes, [written])]);
      written += done.written;
      if (done.read === part.length) return;
      // Characters beyond ASCII take more than a byte: room for the most that all left take.
      const grown = new Bytes(written + 3 * (part.length - done.read + after));
      apply(setBytes, grown, [apply(subarray, bytes, [0, written])]);
      bytes = grown;
      const rest = apply(substring, part, [done.read]);
      written += apply(encodeInto, encoder, [rest, apply(subarray, bytes, [written])]).written;
    };
    write(json, member.length);
    jsonLength = written;
    write(member, 0);
    keep(bytes);
    return apply(subarray, bytes, [0, written]);
  };
  return Object.freeze({
    document,
    // A text argument `member` under `key` travels after the JSON text of the others.
    invoke(command, payload, headers, key, member) {
      return new Promise((resolve, reject) => {
        const text = typeof payload === "string";
        if (text && typeof key === "string" && typeof member === "string") {
          const bytes = utf8Of(payload, member);
          post(resolve, reject, command, bytes, headers, true, key, jsonLength);
        } else if (text && payload.length >= large && payload.length <= limit) {
          post(resolve, reject, command, utf8Of(payload, ""), headers, true, "", 0);
        } else {
          post(resolve, reject, command, payload, headers, false, "", 0);
        }
      });
    },
    // Room for `length` bytes of a large body that `text` or `json` reads next.
    scratch(length) {
      keep(kept && kept.length >= length ? kept : new Bytes(length));
      return apply(subarray, kept, [0, length]);
    },
    text,
    json(bytes, ascii) {
      const body = text(bytes, ascii);
      try {
        return parse(body);
      } catch {
        return body;
      }
    },
  });
}))JS";

// What `post` needs for each call. The page is looked up again by id every time, so a call whose
// page has gone is refused rather than sent.
struct DocumentChannel {
    const Extension& extension;
    std::uint64_t page_id;
    // The id from `new_document_id`. It is passed to the script as a number, sent first in every
    // call, and announced by the main frame.
    std::uint64_t document;
};

// One call waiting for its answer; holds the promise's functions.
struct PendingCall {
    // Each holds its own reference, taken in `post_call`. `on_answer` deletes the call once on
    // every path, which drops both.
    JSCValue* resolve;
    JSCValue* reject;

    ~PendingCall() {
        g_object_unref(resolve);
        g_object_unref(reject);
    }
};

// A random id that JavaScript numbers hold exactly (53 bits), never 0.
std::uint64_t new_document_id() {
    std::uint64_t id = 0;
    // Two 32-bit halves make 64 bits, and the mask keeps the low 53. The id therefore survives its
    // conversion to a double in `install_document_channel`. A result of 0 draws again.
    while (id == 0)
        id = ((static_cast<std::uint64_t>(g_random_int()) << 32) | g_random_int()) &
             ((std::uint64_t{1} << 53) - 1);
    return id;
}

void settle(JSCValue* function, JSCValue* value) {
    // Called with exactly one argument. The return value is dropped, and any exception is cleared
    // so that it does not linger in the context for the next native call.
    JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    jsc_context_clear_exception(jsc_value_get_context(function));
}

void refuse(JSCValue* reject, const char* text) {
    JSCValue* reason = jsc_value_new_string(jsc_value_get_context(reject), text);
    settle(reject, reason);
    g_object_unref(reason);
}

// Completion of the send made in `post_call`, with the PendingCall as its data.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* failure = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
    // A null reply means the send failed and `failure` is set; the promise is rejected with its
    // message.
    if (!reply) {
        std::string text = std::string("the call was not answered: ") + failure->message;
        g_error_free(failure);
        refuse(pending->reject, text.c_str());
        delete pending;
        return;
    }
    GVariant* params = webkit_user_message_get_parameters(reply);
    const std::optional<int> fd = message_fd(reply);
    // When `message_fd` gives nothing, the answer is not read and counts below as malformed.
    const std::optional<Answer> answer = fd ? read_answer(params, *fd) : std::nullopt;
    // Made in the resolve function's context, the document that made the call.
    JSCValue* value =
        answer ? page_value(jsc_value_get_context(pending->resolve), answer->kind, answer->body)
               : nullptr;
    // The value is the page's own copy: the segment may be written again before the page's
    // code runs on. A malformed answer's segment goes back all the same.
    give_back_segment(WEBKIT_WEB_PAGE(source), answer_loan(params));
    // An answer whose `ok` is false still rejects with the page value of its body, not with a
    // string.
    if (!answer)
        refuse(pending->reject, "the answer is malformed");
    else if (!value)
        refuse(pending->reject, "the answer could not be read");
    else
        settle(answer->ok ? pending->resolve : pending->reject, value);
    if (value)
        g_object_unref(value);
    g_object_unref(reply);
    delete pending;
}

// The headers as "a(ss)"; anything but an array of [name, value] texts is refused.
GVariant* headers_of(JSCValue* headers) {
    if (!jsc_value_is_array(headers))
        return nullptr;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
    JSCValue* length_value = jsc_value_object_get_property(headers, "length");
    const double length = jsc_value_to_double(length_value);
    g_object_unref(length_value);
    // For example, [["Accept", "text/plain"]] adds one pair, while [["Accept", 1]] fails the
    // string test and yields null.
    for (guint i = 0; i < length; ++i) {
        JSCValue* pair = jsc_value_object_get_property_at_index(headers, i);
        JSCValue* name =
            jsc_value_is_array(pair) ? jsc_value_object_get_property_at_index(pair, 0) : nullptr;
        JSCValue* value =
            jsc_value_is_array(pair) ? jsc_value_object_get_property_at_index(pair, 1) : nullptr;
        const bool texts = name && value && jsc_value_is_string(name) && jsc_value_is_string(value);
        if (texts) {
            char* name_text = jsc_value_to_string(name);
            char* value_text = jsc_value_to_string(value);
            g_variant_builder_add(&builder, "(ss)", name_text, value_text);
            g_free(name_text);
            g_free(value_text);
        }
        // The pair and its items are released before the check, so the early return below leaks
        // none of them.
        for (JSCValue* held : {pair, name, value})
            if (held)
                g_object_unref(held);
        if (!texts) {
            // Drops the pairs added so far: the header list is refused whole, never in part.
            g_variant_builder_clear(&builder);
            return nullptr;
        }
    }
    // The variant is floating. It is either consumed by `@a(ss)` in `call_message` or sunk and
    // freed in `post_call`.
    return g_variant_builder_end(&builder);
}

// The payload's bytes, without a copy where the page's own memory can be read.
struct Payload {
    // Owned here and released by `post_call` once the message is built.
    GBytes* text = nullptr; // a JSON text
    // Valid only while the typed array's memory is untouched, which holds during the synchronous
    // `post_call`.
    std::string_view bytes; // or raw bytes, in the page's typed array
    // Sent as the message's boolean. It is true only for bytes that the page gave as such; JSON
    // text in either form leaves it false.
    bool raw = false;
    // A text argument written after the JSON text of the others: its key, and the JSON's length.
    std::string member_key;
    // Counts UTF-8 bytes, like `jsonLength` in the script. The script passes "" and 0 when no
    // member follows, which match the defaults.
    std::size_t json_length = 0;

    std::string_view view() const {
        if (!text)
            return bytes;
        gsize size = 0;
        const void* data = g_bytes_get_data(text, &size);
        return {static_cast<const char*>(data), size};
    }
};

// The payload: a JSON text, raw bytes in a Uint8Array, or (`encoded`) the UTF-8 of a JSON text
// in a Uint8Array.
bool read_payload(JSCValue* value, bool encoded, Payload& payload) {
    // A string is taken only when it is not flagged as encoded. A flagged string fails the
    // typed-array test and is refused.
    if (jsc_value_is_string(value) && !encoded) {
        payload.text = jsc_value_to_string_as_bytes(value);
        return payload.text != nullptr;
    }
    if (jsc_value_is_typed_array(value) &&
        jsc_value_typed_array_get_type(value) == JSC_TYPED_ARRAY_UINT8) {
        gsize length = 0;
        const void* data = jsc_value_typed_array_get_data(value, &length);
        payload.bytes = {static_cast<const char*>(data), length};
        // An encoded Uint8Array holds the script's UTF-8 of a JSON text, so it is not raw.
        payload.raw = !encoded;
        return true;
    }
    return false;
}

// The call's message: the payload inside it, or in a sealed memfd when it is large.
WebKitUserMessage* call_message(const DocumentChannel& channel, const char* command,
                                GVariant* headers, const Payload& payload) {
    // Bytes beyond `inline_limit` go into a sealed memfd, and the message then carries an empty
    // inline array. A body is never in both places.
    std::string_view bytes = payload.view();
    GUnixFDList* fds = nullptr;
    if (bytes.size() > inline_limit) {
        UniqueFd fd = sealed_memfd_of("aerie-call", bytes);
        if (!fd)
            return nullptr;
        fds = g_unix_fd_list_new();
        // The list holds its own duplicate of the descriptor, so `fd` closes only its copy when it
        // leaves scope.
        const bool added = g_unix_fd_list_append(fds, fd.get(), nullptr) >= 0;
        if (!added) {
            g_object_unref(fds);
            return nullptr;
        }
        bytes = {};
    }
    GVariant* in_message =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    // The fields in order: document id, command, headers, raw flag, inline bytes, member key (""
    // for none) and JSON length.
    GVariant* params = g_variant_new(
        "(ts@a(ss)b@ayst)", static_cast<guint64>(channel.document), command, headers, payload.raw,
        in_message, payload.member_key.c_str(), static_cast<guint64>(payload.json_length));
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(invoke_message, params, fds);
    if (fds)
        g_object_unref(fds);
    return message;
}

// post(resolve, reject, command, payload, headers, encoded, member key, JSON length): sends one
// call of the document.
void post_call(GPtrArray* args, gpointer data) {
    const auto* channel = static_cast<const DocumentChannel*>(data);
    // The script always passes eight arguments. With any other count, or without both functions
    // below, nothing can be settled, and the call returns.
    if (args->len != 8)
        return;
    auto* at = reinterpret_cast<JSCValue**>(args->pdata);
    JSCValue* resolve = at[0];
    JSCValue* reject = at[1];
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
        return;
    if (!jsc_value_is_string(at[2]))
        return refuse(reject, "the command name must be a string");
    Payload payload;
    // The sixth argument says whether a Uint8Array holds encoded JSON rather than raw bytes.
    if (!read_payload(at[3], jsc_value_to_boolean(at[5]), payload))
        return refuse(reject, "the payload must be a JSON text or a Uint8Array");
    if (jsc_value_is_string(at[6]) && jsc_value_is_number(at[7])) {
        char* key = jsc_value_to_string(at[6]);
        payload.member_key = key;
        g_free(key);
        payload.json_length = static_cast<std::size_t>(jsc_value_to_double(at[7]));
    }
    GVariant* headers = headers_of(at[4]);
    // Null when the page has gone since the document was installed.
    WebKitWebPage* page =
        webkit_web_extension_get_page(channel->extension.web_extension, channel->page_id);
    WebKitUserMessage* message = nullptr;
    // The message is built only when both headers and page exist. Otherwise the floating headers
    // are sunk and freed here so that they do not leak.
    if (headers && page) {
        char* command = jsc_value_to_string(at[2]);
        message = call_message(*channel, command, headers, payload);
        g_free(command);
    } else if (headers) {
        g_variant_unref(g_variant_ref_sink(headers));
    }
    // Released only after `call_message` has copied the bytes into the message or into the memfd.
    if (payload.text)
        g_bytes_unref(payload.text);
    if (!headers)
        return refuse(reject, "the headers must be pairs of strings");
    if (!message)
        return refuse(reject, "the call could not be sent");
    // The arguments are only borrowed for this call, so the promise's functions are referenced
    // until `on_answer` runs.
    auto* pending =
        new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, pending);
}

} // namespace

void install_document_channel(const Extension& extension, WebKitScriptWorld* world,
                              WebKitWebPage* page, WebKitFrame* frame) {
    // `on_window_object_cleared` calls this for each new application document, so each document
    // gets a fresh id and channel.
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    const std::uint64_t document = new_document_id();
    // Owned by the `post` function: its destroy callback deletes the channel when the function is
    // collected.
    auto* channel = new DocumentChannel{extension, webkit_web_page_get_id(page), document};
    JSCValue* post = jsc_value_new_function_variadic(
        context, "post", G_CALLBACK(post_call), channel,
        [](gpointer data) { delete static_cast<DocumentChannel*>(data); }, G_TYPE_NONE);
    JSCValue* maker = jsc_context_evaluate(context, channel_maker, -1);
    // The maker receives `segment_minimum` as the script's `large` and `call_payload_limit` as its
    // `limit`. JSON texts from `large` up to `limit` characters therefore travel as UTF-8 in a
    // Uint8Array.
    JSCValue* made = jsc_value_function_call(maker, JSC_TYPE_VALUE, post, G_TYPE_DOUBLE,
                                             static_cast<double>(document), G_TYPE_DOUBLE,
                                             static_cast<double>(segment_minimum), G_TYPE_DOUBLE,
                                             static_cast<double>(call_payload_limit), G_TYPE_NONE);
    JSCValue* global = jsc_context_get_global_object(context);
    // With no flags, the property is neither writable, enumerable nor configurable, so the page's
    // scripts cannot replace or delete it.
    jsc_value_object_define_property_data(global, page_global,
                                          static_cast<JSCValuePropertyFlags>(0), made);
    for (JSCValue* held : {global, made, maker, post})
        g_object_unref(held);
    g_object_unref(context);

    // Only the main frame's document announces its id; no reply is awaited.
    if (webkit_frame_is_main_frame(frame))
        webkit_web_page_send_message_to_view(
            page,
            webkit_user_message_new(document_message,
                                    g_variant_new(document_format, static_cast<guint64>(document))),
            nullptr, nullptr, nullptr);
}

} // namespace aerie::channel
