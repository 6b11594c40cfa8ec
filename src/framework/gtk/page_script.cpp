/*
 * Builds the script given to a page. It defines window.__AERIE__ (invoke, transformCallback and
 * the event functions) and a frozen, non-configurable __AERIE_INTERNALS__ over the channel object
 * window.__AERIE_CHANNEL__. The script does nothing when the internals already exist or no channel
 * is present. Calls go through channel.invoke with the command, the arguments' text or bytes, and
 * header pairs. Events use commands named plugin:event|..., whose handlers are callbacks kept in a
 * map by numeric id and run through runCallback. core_page_script fills in the label and the
 * large-text threshold.
 */
#include "framework/gtk/page_script.hpp"

#include "framework/core/json.hpp"
#include "framework/webext/channel_protocol.hpp"

namespace aerie::gtk {
namespace {

// The placeholder "__AERIE_LABEL__" is replaced by a JSON string, "__AERIE_LARGE_TEXT__" by the
// length from which a text argument travels beside the JSON of the others.
constexpr std::string_view core_script = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__AERIE_INTERNALS__")) return;
  const channel = window.__AERIE_CHANNEL__;
  if (!channel) return;
  const label = __AERIE_LABEL__;
  const callbacks = new Map();
  let nextCallbackId = 1;

  function transformCallback(callback, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, { callback, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Gives what the callback answers: a listener that answers with a promise takes a paced
  // event only once the promise settles.
  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return undefined;
    if (entry.once) callbacks.delete(id);
    return entry.callback(data);
  }

  function asBytes(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value))
      return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }

  // Byte arrays nested in the arguments travel as arrays of numbers.
  function bytesAsNumbers(key, value) {
    const bytes = asBytes(value);
    return bytes ? Array.from(bytes) : value;
  }

  const objectPrototype = Object.prototype;
  const prototypeOf = Object.getPrototypeOf;
  const ownDescriptors = Object.getOwnPropertyDescriptors;
  const ownKeys = Reflect.ownKeys;
  const enumerableKeys = Object.keys;
  const emptyObject = Object.create;
  const stringify = JSON.stringify;

  // Whether the arguments are a plain object of texts, numbers, booleans and nulls, which hold
  // no byte array whatever is done to them: such arguments are written without the replacer,
  // which would keep the JSON writer off its fast way (a large text is then copied in one go).
  function plainValues(args) {
    if (typeof args !== "object" || args === null || "toJSON" in args) return false;
    const prototype = prototypeOf(args);
    if (prototype !== objectPrototype && prototype !== null) return false;
    const descriptors = ownDescriptors(args);
    for (const key of ownKeys(descriptors)) {
      const { value, get, set } = descriptors[key];
      if (get || set || (typeof value === "object" && value !== null)) return false;
    }
    return true;
  }

  function argumentsText(args) {
    if (args === undefined) return "{}";
    const text = plainValues(args) ? stringify(args) : stringify(args, bytesAsNumbers);
    return text === undefined ? "" : text;
  }

  // The longest text among plain arguments when it is large, which then travels beside the
  // JSON of the others as it is: the JSON writer would escape it a character at a time.
  const largeText = __AERIE_LARGE_TEXT__;
  function largestText(args) {
    let largest;
    for (const key of enumerableKeys(args))
      if (typeof args[key] === "string" && args[key].length >= largeText &&
          (largest === undefined || args[key].length > args[largest].length))
        largest = key;
    return largest;
  }

  function send(cmd, args, pairs) {
    if (args !== undefined && plainValues(args)) {
      const key = largestText(args);
      if (key !== undefined) {
        const others = emptyObject(null);
        for (const other of enumerableKeys(args)) if (other !== key) others[other] = args[other];
        return channel.invoke(cmd, stringify(others), pairs, key, args[key]);
      }
    }
    return channel.invoke(cmd, argumentsText(args), pairs);
  }

  // The header pairs of a call, as a Headers object gives them (lower-case names, in order).
  function headerPairs(given, contentType) {
    if (!given) return [["content-type", contentType]];
    const headers = new Headers(given);
    headers.set("Content-Type", contentType);
    const pairs = [];
    headers.forEach((value, name) => pairs.push([name, value]));
    return pairs;
  }

  // Not an async function, which would settle its own promise after the channel's: whatever
  // fails here still comes back as a rejection.
  function invoke(cmd, args = {}, options = {}) {
    try {
      let payload = asBytes(args);
      const pairs = headerPairs(
        options && options.headers,
        payload ? "application/octet-stream" : "application/json",
      );
      if (!payload) return send(String(cmd), args, pairs);
      return channel.invoke(String(cmd), payload, pairs);
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  const internals = Object.freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    runCallback,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label }),
      currentWebview: Object.freeze({ windowLabel: label, label }),
    }),
  });

  function eventTarget(target) {
    if (target === undefined) return { kind: "Any" };
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    return target;
  }

  // The native side forgets a page's listeners when another page replaces it; a page that
  // comes back from the back-forward cache registers them again.
  const subscriptions = new Map();

  function register(subscription) {
    return invoke("plugin:event|listen", {
      event: subscription.event,
      target: subscription.target,
      handler: subscription.handlerId,
    });
  }

  async function listen(event, handler, options) {
    const handlerId = transformCallback(handler);
    const subscription = { event, target: eventTarget(options && options.target), handlerId };
    try {
      subscription.eventId = await register(subscription);
    } catch (reason) {
      unregisterCallback(handlerId);
      throw reason;
    }
    subscriptions.set(handlerId, subscription);
    return async () => {
      unregisterCallback(handlerId);
      subscriptions.delete(handlerId);
      await invoke("plugin:event|unlisten", { event, eventId: subscription.eventId });
    };
  }

  window.addEventListener("pageshow", (shown) => {
    if (!shown.persisted) return;
    for (const subscription of subscriptions.values())
      register(subscription).then((eventId) => {
        subscription.eventId = eventId;
      }, () => {});
  });

  async function once(event, handler, options) {
    let fired = false;
    let unlisten = null;
    unlisten = await listen(event, (envelope) => {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten().catch(() => {});
      handler(envelope);
    }, options);
    if (fired) unlisten().catch(() => {});
    return unlisten;
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: eventTarget(target), event, payload });
  }

  Object.defineProperty(window, "__AERIE_INTERNALS__", {
    value: internals,
    enumerable: false,
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, "__AERIE__", {
    value: {
      core: Object.freeze({ invoke, transformCallback }),
      event: Object.freeze({ listen, once, emit, emitTo }),
    },
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
)JS";

// Replaces the first occurrence only; each placeholder appears once in the script.
void replace_placeholder(std::string& text, std::string_view placeholder,
                         const std::string& value) {
    auto at = text.find(placeholder);
    text.replace(at, placeholder.size(), value);
}

} // namespace

// In the script, invoke sends an ArrayBuffer or typed view as bytes with content type
// application/octet-stream, and anything else as JSON. For plain arguments whose longest string
// reaches the threshold, that string goes beside the JSON of the rest. With {path: "a", text: t}
// and t long enough, channel.invoke gets '{"path":"a"}', the pairs, "text" and t. Given headers
// keep their order, but the script always sets Content-Type itself.
std::string core_page_script(std::string_view webview_label) {
    // In the script, listen stores its handler under an id before registering and drops it if
    // registration fails. Its returned function unregisters locally, then asks the native side.
    // once may see its event before listen resolves: the flag is then already set, and unlisten
    // runs right after the await. A pageshow from the back-forward cache registers every stored
    // subscription again and takes its new event id, ignoring failures.
    std::string script(core_script);
    // The threshold is replaced before the label, so a label containing "__AERIE_LARGE_TEXT__"
    // cannot be taken for that placeholder. The script compares it with string lengths, counted in
    // UTF-16 code units.
    replace_placeholder(script, "__AERIE_LARGE_TEXT__", std::to_string(channel::segment_minimum));
    replace_placeholder(
        script, "__AERIE_LABEL__",
        Json(std::string(webview_label)).dump(-1, ' ', false, Json::error_handler_t::replace));
    return script;
}

} // namespace aerie::gtk
