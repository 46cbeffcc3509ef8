#include "platform/webview/bridge_script.h"

#include "platform/json.h"
#include "platform/secret_string.h"

namespace vorlo::webview {

std::string not_found_text(std::string_view name) {
    constexpr std::string_view head = "Command ", tail = " not found";
    std::string out;
    out.reserve(head.size() + name.size() + tail.size());
    out.append(head).append(name).append(tail);
    return out;
}

std::string json_quoted(std::string_view text) {
    // Every buffer is made at its final size and wiped: no growth leaves a
    // freed copy behind. Escaping takes at most six bytes for one.
    std::string out;
    out.reserve(text.size() * 6 + 2);
    Json value = std::string(text);
    {
        nlohmann::detail::serializer<Json> writer(
            nlohmann::detail::output_adapter<char, std::string>(out), ' ',
            Json::error_handler_t::replace);
        writer.dump(value, false, false, 0);
    }
    wipe_std_string(value.get_ref<std::string&>());
    return out;
}

namespace {

std::string js_string(std::string_view s) {
    // JSON string escaping is valid JavaScript; U+2028/2029 are fine in
    // string literals since ES2019, but escape them anyway for older engines.
    std::string out = json_quoted(s);
    size_t separators = 0;
    for (size_t i = 0; i + 2 < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) == 0xE2 &&
            static_cast<unsigned char>(out[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(out[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(out[i + 2]) == 0xA9))
            ++separators;
    if (separators == 0) return out;
    std::string safe;
    safe.reserve(out.size() + separators * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i + 2 < out.size() && static_cast<unsigned char>(out[i]) == 0xE2 &&
            static_cast<unsigned char>(out[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(out[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(out[i + 2]) == 0xA9)) {
            safe += static_cast<unsigned char>(out[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        safe += out[i];
    }
    wipe_std_string(out);
    return safe;
}

// The part both transports share: listeners, the marker object and the
// callback object. `SEND` is replaced by the transport's send function.
constexpr const char* kCommon = R"JS(
  var listeners = new Map();
  function deliver(name, text) {
    var set = listeners.get(name);
    if (!set) return;
    var payload;
    try { payload = JSON.parse(text); } catch (e) { return; }
    Array.from(set).forEach(function (handler) {
      try { handler(payload); } catch (err) { setTimeout(function () { throw err; }); }
    });
  }
  function listen(event, handler) {
    var name = String(event);
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    return ready.then(function () {
      var set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      return function unlisten() {
        var current = listeners.get(name);
        if (current) { current.delete(entry); if (current.size === 0) listeners.delete(name); }
      };
    });
  }
  var shell = Object.freeze({ invoke: invoke, listen: listen });
  Object.defineProperty(window, "__VORLO_SHELL__", { value: shell, enumerable: false, configurable: false, writable: false });
)JS";

}  // namespace

std::string webkit_bridge_script(std::string_view handler, std::string_view token) {
    std::string s = "(function () {\n  \"use strict\";\n  if (window.__VORLO_SHELL__) return;\n";
    s += "  if (location.protocol !== \"vorlo:\" || location.host !== \"app\") return;\n";
    s += "  var token = " + js_string(token) + ";\n";
    s += "  var channel = window.webkit && window.webkit.messageHandlers && "
         "window.webkit.messageHandlers[" +
         js_string(handler) + "];\n";
    s += "  if (!channel) return;\n";
    s += R"JS(
  var pending = new Map();
  var nextId = 1;
  var ready = Promise.resolve();
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(JSON.stringify({ token: token, id: id, cmd: String(name), args: args === undefined ? {} : args }));
      } catch (err) {
        pending.delete(id);
        reject(String(err && err.message ? err.message : err));
      }
    });
  }
  Object.defineProperty(window, "__VORLO_SHELL_CB__", { enumerable: false, configurable: false, writable: false,
    value: Object.freeze({
      resolve: function (id, ok, text) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (!ok) { p.reject(text); return; }
        try { p.resolve(JSON.parse(text)); } catch (err) { p.reject(String(err)); }
      },
      event: function (name, text) { deliver(name, text); }
    }) });
)JS";
    s += kCommon;
    s += "})();\n";
    return s;
}

std::string http_bridge_script(std::string_view token) {
    std::string s = "(function () {\n  \"use strict\";\n  if (window.__VORLO_SHELL__) return;\n";
    s += "  var token = " + js_string(token) + ";\n";
    s += R"JS(
  function invoke(name, args) {
    return fetch("/invoke", {
      method: "POST",
      headers: { "content-type": "application/json", "x-vorlo-token": token },
      body: JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args })
    }).then(function (r) { return r.json(); }, function (err) { return Promise.reject(String(err)); })
      .then(function (answer) { return answer.ok ? answer.value : Promise.reject(answer.error); });
  }
  var ready = new Promise(function (resolve) {
    var source = new EventSource("/events?token=" + encodeURIComponent(token));
    source.onopen = function () { resolve(); };
    source.onmessage = function (m) {
      try { var e = JSON.parse(m.data); deliver(e.event, JSON.stringify(e.payload)); } catch (err) {}
    };
  });
)JS";
    s += kCommon;
    s += "})();\n";
    return s;
}

std::string resolve_call(uint64_t id, bool ok, std::string_view text) {
    // The answer may repeat a secret: it is built in one buffer of its final
    // size, and the quoted text is wiped.
    const std::string head = std::string("window.") + kCallbackObject + ".resolve(" +
                             std::to_string(id) + "," + (ok ? "true" : "false") + ",";
    std::string quoted = js_string(text);
    std::string out;
    out.reserve(head.size() + quoted.size() + 2);
    out.append(head).append(quoted).append(");");
    wipe_std_string(quoted);
    return out;
}

std::string event_call(std::string_view event, std::string_view payload_json) {
    return std::string("window.") + kCallbackObject + ".event(" + js_string(event) + "," +
           js_string(payload_json) + ");";
}

}  // namespace vorlo::webview
