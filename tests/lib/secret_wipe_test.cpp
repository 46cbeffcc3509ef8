// A password, a revealed key, the Telegram bot token or the model gateway's
// key that passed through the page's command path leaves no copy in the
// process's memory once its calls have answered and it was removed: no
// whole copy, and of a password no fragment either (a thread's stack keeps
// pieces of what a library worked on).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/env.h"
#include "exchange/manager.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_model_gateway.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_telegram.h"
#include "fakes/heap_scan.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "platform/webview/bridge_message.h"
#include "platform/webview/test_shell.h"
#include "telegram/tasks.h"
#include "vault/commands.h"
#include "vault/model.h"

namespace vorlo {
namespace {

constexpr unsigned char kMask = 0x5a;

// The masked form of a secret made at run time (`prefix`, then `length`
// letters and digits), so no plain copy is kept.
std::string masked_marker(std::string_view prefix, size_t length = 40) {
    static uint64_t calls = 0;
    std::string out(prefix);
    for (auto& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    const uint64_t seed = reinterpret_cast<uintptr_t>(&out) ^ (++calls * 0x9e3779b97f4a7c15ull) ^
                          static_cast<uint64_t>(std::time(nullptr));
    out += fakes::masked_secret(length, kMask, seed);
    return out;
}

std::string unmask(std::string_view masked) {
    std::string plain(masked);
    for (auto& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return plain;
}

constexpr std::string_view kWindowToken = "window-token";

// Sends one message through the window's page channel: its bytes handed
// over as WebKit gives them, answered once with the settling script, which
// is wiped as the window wipes it. `check` sees the script in place.
bool send(AppState& state, const std::string& name, std::string args_text,
          bool (*check)(const std::string& script, const std::string& want) = nullptr,
          const std::string& want = {}, bool succeeds = true) {
    std::string message = R"({"token":")" + std::string(kWindowToken) + R"(","id":7,"cmd":")" +
                          name + R"(","args":)" + args_text + "}";
    wipe_std_string(args_text);
    std::promise<bool> answered;
    auto done = answered.get_future();
    webview::handle_page_message(
        std::span<char>(message.data(), message.size()), kWindowToken,
        [&state](std::string n, json::Value payload, webview::Reply reply) {
            return state.commands.dispatch(std::move(n), std::move(payload), std::move(reply));
        },
        [&](std::string script) {
            const bool ok = script.find(succeeds ? ".resolve(7,true," : ".resolve(7,false,") !=
                            std::string::npos;
            answered.set_value(ok && (!check || check(script, want)));
            wipe_std_string(script);
        });
    return done.get();
}

TEST(CommandSecrets, NoCopyOfAPasswordOrARevealedKeyOutlivesItsCalls) {
    // Long enough to fill more than one block of the password hash.
    const std::string password = masked_marker("pw-", 200);
    const std::string api_secret = masked_marker("sk-");
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    // An unlock reads the exchanges' markets: none may be reached from here.
    fakes::OfflineTransport offline;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .exchange_transport = &offline});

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
        [](const std::string& script, const std::string& want) {
            return script.find(unmask(want)) != std::string::npos;
        },
        api_secret));
    ASSERT_TRUE(send(state, "vault_lock", "{}"));
    ASSERT_TRUE(send(state, "vault_unlock", R"({"password":")" + unmask(password) + R"("})"));
    ASSERT_TRUE(send(state, "vault_lock", "{}"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(send(state, "vault_status", "{}"));

    EXPECT_EQ(fakes::count_fragments_in_memory(password, kMask), 0u);
    EXPECT_EQ(fakes::count_in_memory(api_secret, kMask), 0u);
}

// The same path through the loopback test shell's HTTP, and a signed request
// of the exchange client carrying the key in its header.
TEST(CommandSecrets, NoCopyOutlivesTheTestShellOrTheExchangeClientsHeaders) {
    const std::string password = masked_marker("pw-");
    const std::string api_key = masked_marker("ak-");
    const std::string api_secret = masked_marker("sk-");
    fakes::TempDir dir;
    Runtime runtime;
    webview::Assets assets(webview::AssetTable{}, "");
    webview::TestShell shell(assets, 0, runtime);
    MemorySecretStore secrets;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false}});
    webview::ShellHooks hooks;
    hooks.dispatch = [&state](std::string name, json::Value payload, webview::Reply reply) {
        return state.commands.dispatch(std::move(name), std::move(payload), std::move(reply));
    };
    std::thread runner([&] { shell.run(std::move(hooks)); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shell.port() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(shell.port(), 0);
    // One call over HTTP; `want` (masked) must be in the answer when given.
    const auto invoke = [&](const std::string& name, std::string args_text,
                            const std::string& want = {}) {
        httplib::Client client("127.0.0.1", shell.port());
        client.set_read_timeout(20, 0);
        std::string body = R"({"cmd":")" + name + R"(","args":)" + args_text + "}";
        auto res = client.Post("/invoke", httplib::Headers{{"x-vorlo-token", shell.token()}}, body,
                               "application/json");
        wipe_std_string(body);
        wipe_std_string(args_text);
        bool ok = res && res->status == 200 && res->body.starts_with(R"({"ok":true)");
        if (ok && !want.empty()) ok = res->body.find(unmask(want)) != std::string::npos;
        if (res) wipe_std_string(res->body);
        return ok;
    };

    ASSERT_TRUE(invoke("vault_create", R"({"password":")" + unmask(password) + R"("})"));
    {
        vault::ExchangeCredential cred;
        cred.exchange_id = "binance";
        cred.label = "main";
        cred.api_key = SecretString(unmask(api_key));
        cred.api_secret = SecretString(unmask(api_secret));
        cred.permission = vault::CredentialPermission::TradeOnly;
        ASSERT_TRUE(state.vault.add(*vault::vault_path(state.data_dir), std::move(cred)).ok());
    }
    ASSERT_TRUE(invoke(
        "vault_reveal_credential",
        R"({"exchangeId":"binance","label":"main","password":")" + unmask(password) + R"("})",
        api_secret));
    {
        // A signed read with the key in its header, answered by a local fake.
        fakes::FakeBinance fake;
        exchange::ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        exchange::ExchangeManager exchange(o);
        auto cred = state.vault.credential("binance");
        ASSERT_TRUE(cred.has_value());
        (void)exchange.futures_account(*cred);
        EXPECT_EQ(fake.http().count("GET", "/fapi/v2/account"), 1u);
    }
    ASSERT_TRUE(invoke("vault_lock", "{}"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(invoke("vault_status", "{}"));

    EXPECT_EQ(fakes::count_fragments_in_memory(password, kMask), 0u);
    EXPECT_EQ(fakes::count_in_memory(api_secret, kMask), 0u);
    EXPECT_EQ(fakes::count_in_memory(api_key, kMask), 0u);
    shell.exit(0);
    runner.join();
}

// A password sent where the command's name belongs: the not-found answer
// repeats the name, and what it is built in goes as the arguments of an
// unknown command go. Through the window's channel and the test shell's HTTP.
TEST(CommandSecrets, NoCopyOfASecretSentAsTheCommandNameOutlivesItsAnswer) {
    const std::string password = masked_marker("pw-", 200);
    fakes::TempDir dir;
    Runtime runtime;
    webview::Assets assets(webview::AssetTable{}, "");
    webview::TestShell shell(assets, 0, runtime);
    MemorySecretStore secrets;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false}});
    ASSERT_TRUE(send(
        state, unmask(password), "{}",
        [](const std::string& script, const std::string& want) {
            return script.find("Command " + unmask(want) + " not found") != std::string::npos;
        },
        password, false));
    EXPECT_EQ(fakes::count_fragments_in_memory(password, kMask), 0u) << "window channel";

    webview::ShellHooks hooks;
    hooks.dispatch = [&state](std::string name, json::Value payload, webview::Reply reply) {
        return state.commands.dispatch(std::move(name), std::move(payload), std::move(reply));
    };
    std::thread runner([&] { shell.run(std::move(hooks)); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shell.port() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(shell.port(), 0);
    {
        httplib::Client client("127.0.0.1", shell.port());
        client.set_read_timeout(20, 0);
        std::string body = R"({"cmd":")" + unmask(password) + R"(","args":{}})";
        auto res = client.Post("/invoke", httplib::Headers{{"x-vorlo-token", shell.token()}}, body,
                               "application/json");
        wipe_std_string(body);
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->body.find(unmask(password)) != std::string::npos);
        EXPECT_TRUE(res->body.starts_with(R"({"ok":false)"));
        wipe_std_string(res->body);
    }
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(send(state, "vault_status", "{}"));
    EXPECT_EQ(fakes::count_fragments_in_memory(password, kMask), 0u) << "test shell";
    shell.exit(0);
    runner.join();
}

// The own bot's token after it was used to poll, to link a chat and to send,
// then removed; the gateway key after a turn, then removed. The fakes go
// first: they keep what they received.
TEST(CommandSecrets, NoCopyOfTheBotTokenOrTheGatewayKeyOutlivesItsRemoval) {
    const std::string token = masked_marker("4242:", 46);
    const std::string gateway_key = masked_marker("sk-or-v1-", 48);
    auto telegram = std::make_unique<fakes::FakeTelegram>();
    auto gateway = std::make_unique<fakes::FakeModelGateway>();
    telegram->add_token(unmask(token));
    telegram->add_chat(42, "ada");
    gateway->accept_key(unmask(gateway_key));
    fakes::FakeClock clock{std::time(nullptr) * int64_t{1000}};
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .telegram_api_base = telegram->base_url(),
                          .telegram_clock = &clock,
                          .telegram_sleeper = &clock,
                          .assistant_gateway_base = gateway->base_url()});
    const auto call = [&](const std::string& name, std::string args_text) {
        return send(state, name, std::move(args_text));
    };

    ASSERT_TRUE(call("telegram_set_mode", R"({"mode":"own"})"));
    ASSERT_TRUE(call("telegram_set_token", R"({"token":")" + unmask(token) + R"("})"));
    auto code = state.commands.call("telegram_link_code");
    ASSERT_TRUE(code.ok()) << code.error();
    telegram->push_update(42, "/start " + (*code)["linking"]["code"].get<std::string>(),
                          clock.now_ms() / 1000);
    // A poll on a thread of its own, as the poller makes it: the chat is
    // linked and the link confirmed there.
    std::thread poller([&] { telegram::poll::poll_once(state.telegram, [](int64_t) {}); });
    poller.join();
    EXPECT_EQ(telegram->sent().size(), 1u);
    ASSERT_TRUE(call("telegram_remove", "{}"));

    ASSERT_TRUE(call("assistant_set_key", R"({"key":")" + unmask(gateway_key) + R"("})"));
    ASSERT_TRUE(call("assistant_set_model", R"({"model":"fake/model"})"));
    gateway->reply_text("No bots yet.");
    ASSERT_TRUE(call("assistant_send", R"({"text":"How are my bots?"})"));
    EXPECT_EQ(gateway->chat_bodies().size(), 1u);
    ASSERT_TRUE(call("assistant_remove_key", "{}"));

    telegram.reset();
    gateway.reset();
    EXPECT_EQ(fakes::count_in_memory(token, kMask), 0u);
    EXPECT_EQ(fakes::count_in_memory(gateway_key, kMask), 0u);
}

}  // namespace
}  // namespace vorlo
