#include "platform/webview/bridge_message.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/crypto.h"
#include "platform/json_value.h"
#include "platform/secret_string.h"
#include "platform/webview/bridge_script.h"

namespace vorlo::webview {

void handle_page_message(std::span<char> bytes, std::string_view token, const Dispatch& dispatch,
                         AnswerScript answer) {
    auto msg = json::parse_secret(std::string_view(bytes.data(), bytes.size()), 256);
    // The message may carry a password or a key; so does its parse.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    json::WipeOnExit wipe_msg{msg};
    if (!msg.ok() || !msg->is_object()) return;
    const json::Value* tok = msg->find("token");
    if (!tok || !tok->is_string() || !crypto::constant_time_equal(tok->s, token)) return;
    const json::Value* id = msg->find("id");
    const json::Value* cmd = msg->find("cmd");
    if (!id || id->type != json::Type::UInt) return;
    const uint64_t call = id->u;
    auto shared = std::make_shared<AnswerScript>(std::move(answer));
    Reply reply = [shared, call](bool ok, std::string& out) {
        (*shared)(resolve_call(call, ok, out));
    };
    if (!cmd || !cmd->is_string()) {
        std::string error = "invalidRequest";
        reply(false, error);
        return;
    }
    const json::Value* args = msg->find("args");
    json::Value payload = args ? *args : json::Value{};
    // The name may be a secret sent in the wrong place: an unknown one is
    // wiped where the dispatcher took it, and so is its not-found answer.
    if (!dispatch || !dispatch(std::string(cmd->s), std::move(payload), reply)) {
        std::string error = not_found_text(cmd->s);
        reply(false, error);
        wipe_std_string(error);
        scrub_stack();
    }
}

}  // namespace vorlo::webview
