#pragma once
// One message from the window's page channel, {"token","id","cmd","args"},
// without GTK, so the path a password takes through the window can be run
// in tests as it runs in the window.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/webview/shell.h"

namespace vorlo::webview {

// Gets the script that settles the call; it may hold a revealed key, so the
// receiver wipes it once the page has it.
using AnswerScript = std::function<void(std::string script)>;

// A message without our token or a numeric id is dropped; any other is
// dispatched and answered once through `answer`. The message's bytes are
// wiped in place once parsed, and the parse before this returns.
void handle_page_message(std::span<char> bytes, std::string_view token, const Dispatch& dispatch,
                         AnswerScript answer);

}  // namespace vorlo::webview
