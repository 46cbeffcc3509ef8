// A password or a revealed key that passed through the page's command path
// leaves no copy in the process's memory once its calls have answered.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>

#include "app/env.h"
#include "fakes/fake_shell.h"
#include "fakes/heap_scan.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "vault/commands.h"
#include "vault/model.h"

namespace vorlo {
namespace {

constexpr unsigned char kMask = 0x5a;

// The masked form of a marker made at run time, so no plain copy is kept.
std::string masked_marker(std::string_view prefix) {
    std::string plain(prefix);
    plain += std::to_string(reinterpret_cast<uintptr_t>(&plain));
    plain += "-Zq7Lw2mXv9Rk4Tn8Yp3";
    for (auto& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return plain;
}

std::string unmask(std::string_view masked) {
    std::string plain(masked);
    for (auto& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return plain;
}

// Sends one message the way the page's channel delivers it: a JSON text,
// parsed, dispatched, answered once. `check` sees the answer text in place.
bool send(AppState& state, const std::string& name, std::string args_text,
          bool (*check)(bool ok, const std::string& text, const std::string& want) = nullptr,
          const std::string& want = {}) {
    std::string message = R"({"cmd":")" + name + R"(","args":)" + args_text + "}";
    auto parsed = json::parse(message, 256);
    if (!parsed) return false;
    const json::Value* args = parsed->find("args");
    json::Value payload = args ? *args : json::Value{};
    std::promise<bool> answered;
    auto done = answered.get_future();
    const bool handled =
        state.commands.dispatch(name, std::move(payload), [&](bool ok, std::string& text) {
            answered.set_value(check ? check(ok, text, want) : ok);
        });
    return handled && done.get();
}

TEST(CommandSecrets, NoCopyOfAPasswordOrARevealedKeyOutlivesItsCalls) {
    const std::string password = masked_marker("pw-");
    const std::string api_secret = masked_marker("sk-");
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false}});

    ASSERT_TRUE(send(state, "vault_create", R"({"password":")" + unmask(password) + R"("})"));
    {
        vault::ExchangeCredential cred;
        cred.exchange_id = "binance";
        cred.label = "main";
        cred.api_key = SecretString(std::string_view("AKIAKEY1234567890"));
        cred.api_secret = SecretString(unmask(api_secret));
        cred.permission = vault::CredentialPermission::TradeOnly;
        ASSERT_TRUE(state.vault.add(*vault::vault_path(state.data_dir), std::move(cred)).ok());
    }
    ASSERT_TRUE(send(
        state, "vault_reveal_credential",
        R"({"exchangeId":"binance","label":"main","password":")" + unmask(password) + R"("})",
        [](bool ok, const std::string& text, const std::string& want) {
            return ok && text.find(unmask(want)) != std::string::npos;
        },
        api_secret));
    ASSERT_TRUE(send(state, "vault_lock", "{}"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(send(state, "vault_status", "{}"));

    EXPECT_EQ(fakes::count_in_memory(password, kMask), 0u);
    EXPECT_EQ(fakes::count_in_memory(api_secret, kMask), 0u);
}

}  // namespace
}  // namespace vorlo
