#include "framework/gtk/page_script.hpp"

#include "framework/core/json.hpp"

namespace aerie::gtk {
namespace {

// The placeholders "__AERIE_KEY__" and "__AERIE_LABEL__" are replaced by JSON strings.
constexpr std::string_view core_script = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__AERIE_INTERNALS__")) return;
  const invokeKey = __AERIE_KEY__;
  const label = __AERIE_LABEL__;
  const invokeBase = "aerie://localhost/.aerie/ipc/";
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

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(data);
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // Byte arrays nested in the arguments travel as arrays of numbers.
  function bytesAsNumbers(key, value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value))
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value;
  }

  async function readAnswer(response) {
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    const text = await response.text();
    try {
      return JSON.parse(text);
    } catch (_) {
      return text;
    }
  }

  async function invoke(cmd, args = {}, options = {}) {
    const headers = new Headers((options && options.headers) || {});
    let body;
    if (isBytes(args)) {
      body = args;
      headers.set("Content-Type", "application/octet-stream");
    } else {
      body = JSON.stringify(args === undefined ? {} : args, bytesAsNumbers);
      headers.set("Content-Type", "application/json");
    }
    headers.set("Aerie-Invoke-Key", invokeKey);
    const response = await fetch(invokeBase + encodeURIComponent(cmd), {
      method: "POST",
      headers,
      body,
    });
    const value = await readAnswer(response);
    if (!response.ok) throw value;
    return value;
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

  async function listen(event, handler, options) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", {
        event,
        target: eventTarget(options && options.target),
        handler: handlerId,
      });
    } catch (reason) {
      unregisterCallback(handlerId);
      throw reason;
    }
    return async () => {
      unregisterCallback(handlerId);
      await invoke("plugin:event|unlisten", { event, eventId });
    };
  }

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

void replace_placeholder(std::string& text, std::string_view placeholder,
                         const std::string& value) {
    auto at = text.find(placeholder);
    text.replace(at, placeholder.size(), value);
}

} // namespace

std::string core_page_script(const InvokeKey& key, std::string_view webview_label) {
    std::string script(core_script);
    replace_placeholder(script, "__AERIE_KEY__", Json(key.text()).dump());
    replace_placeholder(
        script, "__AERIE_LABEL__",
        Json(std::string(webview_label)).dump(-1, ' ', false, Json::error_handler_t::replace));
    return script;
}

} // namespace aerie::gtk
