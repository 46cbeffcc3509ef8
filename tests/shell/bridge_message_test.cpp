// A page message that carries a password leaves nothing of it in memory
// once handled, whatever the message: one the commands answer, one they
// refuse, one that is dropped, one that is not even JSON, one whose command
// name is the password. This suite runs on
// the plain allocator, which frees without wiping, so every buffer that held
// the text must be wiped by the code that filled it.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "fakes/heap_scan.h"
#include "lib/command_table.h"
#include "platform/command/registry.h"
#include "platform/runtime.h"
#include "platform/secret_string.h"
#include "platform/webview/bridge_message.h"

namespace vorlo::webview {
namespace {

constexpr unsigned char kMask = 0x5a;
constexpr std::string_view kToken = "window-token";

TEST(ShellBridgeMessage, NoMessageLeavesItsPasswordBehind) {
    // Longer than any buffer a parser starts with.
    const std::string masked =
        fakes::masked_secret(200, kMask, reinterpret_cast<uintptr_t>(&masked) ^ 0x51f15e);
    SerialLane lane("test-commands");
    cmd::Registry registry(command_table(), lane);
    ASSERT_TRUE(registry.add("vault_unlock", [](const cmd::Args& a) -> Result<Json> {
        auto pw = a.req<std::string>("password");
        if (!pw) return Err{pw.error()};
        wipe_std_string(*pw);
        return Json(nullptr);
    }));
    const Dispatch dispatch = [&registry](std::string name, json::Value payload, Reply reply) {
        return registry.dispatch(std::move(name), std::move(payload), std::move(reply));
    };
    // `P` stands for the password, `T` for the token.
    const std::vector<std::string> messages = {
        R"({"token":"T","id":1,"cmd":"vault_unlock","args":{"password":"P"}})",
        R"({"token":"T","id":2,"cmd":"vault_unlock","args":{"password":"P\nP","password":"P"}})",
        R"({"token":"T","id":3,"cmd":"vault_unlock","args":{"pass":"P"}})",
        R"({"token":"T","id":4,"cmd":"vault_unlock","args":{"password":["P"]}})",
        R"({"token":"T","id":5,"cmd":"vault_unlock","args":["P"]})",
        R"({"token":"T","id":6,"cmd":"vault_unlokc","args":{"password":"P"}})",
        R"({"token":"T","id":7,"cmd":7,"args":{"password":"P"}})",
        R"({"token":"T","cmd":"vault_unlock","args":{"password":"P"}})",
        R"({"token":"other","id":9,"cmd":"vault_unlock","args":{"password":"P"}})",
        R"({"token":"T","id":10,"cmd":"vault_unlock","args":{"password":"P"})",
        R"({"token":"T","id":11,"cmd":"vault_unlock","args":{"password":"P"}} x)",
        R"({"password":"P","token":"T","id":12,"cmd":"vault_unlock","args":{"password":"P"}})",
        // The not-found answer repeats the name.
        R"({"token":"T","id":13,"cmd":"P","args":{}})",
        R"({"token":"T","id":14,"cmd":"vault_unlock P","args":{"password":"P"}})",
    };
    int answered = 0;
    for (const auto& form : messages) {
        // Made in one buffer of its final size, the password unmasked there.
        std::string message;
        size_t length = 0;
        for (char c : form) length += c == 'P' ? masked.size() : c == 'T' ? kToken.size() : 1;
        message.reserve(length);
        for (char c : form) {
            if (c == 'P') {
                for (char m : masked) message.push_back(static_cast<char>(m ^ kMask));
            } else if (c == 'T') {
                message.append(kToken);
            } else {
                message.push_back(c);
            }
        }
        std::promise<void> done;
        bool settled = false;
        handle_page_message(std::span<char>(message.data(), message.size()), kToken, dispatch,
                            [&](std::string script) {
                                settled = true;
                                wipe_std_string(script);
                                done.set_value();
                            });
        // Dropped messages are never answered; the others once, from the lane.
        if (!settled) {
            std::promise<void> idle;
            lane.post([&idle] { idle.set_value(); });
            idle.get_future().get();
        }
        if (settled) ++answered;
        wipe_std_string(message);
    }
    std::promise<void> idle;
    lane.post([&idle] { idle.set_value(); });
    idle.get_future().get();
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(fakes::count_fragments_in_memory(masked, kMask), 0u);
}

}  // namespace
}  // namespace vorlo::webview
