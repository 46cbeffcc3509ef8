#pragma once
// The script injected at document start that gives the page
// `window.__VORLO_SHELL__` with invoke(name, args) and listen(event, handler).
#include <string>
#include <string_view>

namespace vorlo::webview {

// WebKit: calls go out through window.webkit.messageHandlers[handler] with
// `token` (only our top-level document is given it); answers and events
// come back through window.__VORLO_SHELL_CB__.
std::string webkit_bridge_script(std::string_view handler, std::string_view token);

// Loopback test shell: POST /invoke with the token, events from the
// server-sent stream GET /events?token=.
std::string http_bridge_script(std::string_view token);

// "Command {name} not found", in one buffer of its final size (the name may
// be a secret sent in the wrong place).
std::string not_found_text(std::string_view name);

// The text as a JSON string (invalid UTF-8 replaced), built so that no freed
// buffer keeps a copy of it: it may be a secret.
std::string json_quoted(std::string_view text);

// The script the native side evaluates to settle one invoke.
std::string resolve_call(uint64_t id, bool ok, std::string_view text);
// The script that delivers one event (payload as JSON text).
std::string event_call(std::string_view event, std::string_view payload_json);

// Both sides' message shape: {"token", "id", "cmd", "args"}.
inline constexpr const char* kCallbackObject = "__VORLO_SHELL_CB__";

}  // namespace vorlo::webview
