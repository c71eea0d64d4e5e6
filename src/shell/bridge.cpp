/*
 * Builds the script and JSON texts that pass between the native side and the page, and checks
 * origins and event names. The injected script posts a command and parses the text made by
 * reply_text to settle its promise. Events go the other way, as a dispatch_script call into the
 * listeners kept in the page. The functions hold no state.
 */
#include "shell/bridge.hpp"

#include <cctype>

namespace shell {

bool on_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  uri.remove_prefix(kAppOrigin.size());
  return uri.empty() || uri.front() == '/';
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Unsigned, because std::isalnum is undefined for negative char values.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

// Event "tick" with {"n":1} ends in _dispatch("tick",{"n":1}). The leading test makes this a no-op
// in a document without the bridge, and invalid UTF-8 is replaced instead of throwing.
std::string dispatch_script(const std::string& event, const Json& payload) {
  // JSON text is a valid script expression, so the payload goes in as it is serialised.
  return "window.__GLYPHTIDE_IPC__&&window.__GLYPHTIDE_IPC__._dispatch(" +
         Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

std::string reply_text(bool ok, const Json& value) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") +
         value.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

std::string bridge_script(const std::string& os_version) {
  // A second run in the same document returns early and keeps the listeners. Base64 input is cut
  // into slices of 32768 bytes to limit the arguments of one call, so 70000 bytes take three.
  // _dispatch walks a copy of the handlers, so one may unlisten while it runs.
  static constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.__GLYPHTIDE_IPC__) return;
  const channel = window.webkit.messageHandlers.glyphtide;
  const listeners = new Map();
  let nextListener = 1;

  // The message channel does not carry typed arrays as such, so bytes go as base64.
  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function invoke(cmd, args) {
    let kind = "json";
    let body;
    if (args instanceof ArrayBuffer) {
      kind = "raw";
      body = base64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      kind = "raw";
      body = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
    }
    return channel.postMessage({ cmd: String(cmd), kind: kind, args: body }).then(function (text) {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  function listen(event, handler) {
    const id = nextListener++;
    let forEvent = listeners.get(event);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(event, forEvent);
    }
    forEvent.set(id, handler);
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      return id;
    });
  }

  function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
    return invoke("plugin:event|unlisten", { event: event, eventId: id }).then(function () {});
  }

  function _dispatch(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler(payload);
      } catch (e) {
        console.error("[bridge] listener of " + event + " failed:", e);
      }
    }
  }

  const os = Object.freeze({ type: "linux", platform: "linux", arch: "x86_64", family: "unix", version: __OS_VERSION__ });
  Object.defineProperty(window, "__GLYPHTIDE_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, _dispatch: _dispatch, os: os }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
  std::string script(kScript);
  const std::string marker = "__OS_VERSION__";
  // The dump brings its own quotes, so the version lands as a JavaScript string literal. The
  // marker must occur in the script, since replace throws when find returns npos.
  script.replace(script.find(marker), marker.size(), Json(os_version).dump(-1, ' ', false, Json::error_handler_t::replace));
  return script;
}

}  // namespace shell
