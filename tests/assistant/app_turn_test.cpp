// A question about the user's bots against the fake gateway, with the tools
// reading the real application state over a temporary store; nothing secret
// of the vault, the bots or the keychain may reach the gateway.
#include <gtest/gtest.h>

#include "app/env.h"
#include "assistant/prompts.h"
#include "bot/manager/commands.h"
#include "fakes/fake_model_gateway.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "vault/manager.h"

namespace vorlo {
namespace {

constexpr const char* kGatewayKey = "sk-or-v1-4f1c0ffee4f1c0ffee4f1c0ffee";
constexpr const char* kVaultPassword = "canary-vault-pass-77";
constexpr const char* kExchangeKey = "CanaryExchangeKey0123456789";
constexpr const char* kExchangeSecret = "CanaryExchangeSecret9876543210";
constexpr const char* kPassphrase = "canary-phrase-4242";
constexpr const char* kTvPassphrase = "canary-tv-passphrase";

class AssistantApp : public ::testing::Test {
  protected:
    AssistantApp() { gateway.accept_key(kGatewayKey); }

    fakes::FakeModelGateway gateway;
    fakes::FakeService service;
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    fakes::OfflineTransport offline;
    AppState state{
        AppEnv{.runtime = runtime,
               .shell = shell,
               .secrets = secrets,
               .data_dir = DataDir(tmp.path()),
               .settings = {.env = app::fixed_env({{"OVALD_FENU_API_BASE", service.base_url()}}),
                            .testnet = false},
               .exchange_transport = &offline,
               .assistant_gateway_base = gateway.base_url()}};
};

TEST_F(AssistantApp, AnswersFromTheToolsAndLeaksNoSecret) {
    auto made = state.commands.call("vault_create", {{"password", kVaultPassword}});
    ASSERT_TRUE(made.ok()) << made.error();
    vault::ExchangeCredential cred;
    cred.exchange_id = "bybit";
    cred.label = "main";
    cred.api_key = SecretString(std::string_view(kExchangeKey));
    cred.api_secret = SecretString(std::string_view(kExchangeSecret));
    cred.passphrase = SecretString(std::string_view(kPassphrase));
    ASSERT_TRUE(state.vault.add(*vault::vault_path(state.data_dir), std::move(cred)).ok());

    auto c = bot::model::BotConfig::new_default(bot::model::BotKind::TradingView, "binance");
    c.capital = 25;
    c.tv = bot::model::TvSettings{
        .budget_usdt = 25, .max_size_usdt = 25, .passphrase = std::string(kTvPassphrase)};
    ASSERT_TRUE(bot::commands::apply_config(state.bots, c, false).ok());

    ASSERT_TRUE(state.commands.call("assistant_set_key", {{"key", kGatewayKey}}).ok());
    ASSERT_TRUE(state.commands.call("assistant_set_model", {{"model", "fake/model"}}).ok());

    gateway.reply_tools({{"call_1", "list_bots"}, {"call_2", "pnl_summary"}});
    gateway.reply_text("Your TradingView bot is saved on paper and not running (n=0 trades).");
    auto st = state.commands.call(
        "assistant_send",
        {{"text", std::string("How are my bots? My bybit secret is ") + kExchangeSecret}});
    ASSERT_TRUE(st.ok()) << st.error();
    const auto& conv = (*st)["conversation"];
    ASSERT_EQ(conv.size(), 2u);
    EXPECT_EQ(conv[1]["text"],
              "Your TradingView bot is saved on paper and not running (n=0 trades).");
    EXPECT_EQ(
        conv[1]["tools"],
        Json::parse(
            R"([{"name":"list_bots","outcome":"ok"},{"name":"pnl_summary","outcome":"ok"}])"));
    EXPECT_TRUE(conv[1]["error"].is_null());

    // The tool messages carry the application's own state.
    const auto bodies = gateway.chat_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    const auto& msgs = bodies[1]["messages"];
    const auto bots = Json::parse(msgs[msgs.size() - 2]["content"].get<std::string>());
    EXPECT_EQ(bots["tradingview_bot"]["saved"], true);
    EXPECT_EQ(bots["tradingview_bot"]["running"], false);
    EXPECT_EQ(bots["tradingview_bot"]["mode"], "paper");
    EXPECT_EQ(bots["tradingview_bot"]["capital_per_position_usdt"],
              state.bots.status().tradingview->capital);
    EXPECT_EQ(bots["pine_bot"], Json({{"saved", false}}));
    EXPECT_EQ(bots["retired_bots"]["bots"], Json::array());
    const auto pnl = Json::parse(msgs.back()["content"].get<std::string>());
    EXPECT_EQ(pnl["position_bots_paper"]["totalTrades"], 0);
    EXPECT_TRUE(pnl["dca_grid_paper"].contains("totals"));
    EXPECT_TRUE(
        msgs[0]["content"].get<std::string>().starts_with(std::string(assistant::guard_prompt())));

    // Nothing secret in any request the gateway received: bodies and headers,
    // the gateway key only where it belongs.
    const auto reqs = gateway.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        for (const char* canary : {kVaultPassword, kExchangeKey, kExchangeSecret, kPassphrase,
                                   kTvPassphrase, kGatewayKey}) {
            EXPECT_EQ(r.body.find(canary), std::string::npos) << canary;
            for (const auto& [name, value] : r.headers) {
                if (name != "Authorization") {
                    EXPECT_EQ(value.find(canary), std::string::npos) << name << " " << canary;
                }
            }
        }
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kGatewayKey);
    }
    // Nor in the stored conversation.
    auto stored = state.store.get_meta(tmp.path(), "assistant.conversation");
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->find(kExchangeSecret), std::string::npos);
}

}  // namespace
}  // namespace vorlo
