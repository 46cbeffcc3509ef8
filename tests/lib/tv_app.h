#pragma once
// The app's state as start-up builds it, over a temporary store, the fake
// Binance (BTCUSDT at 65 000) and the fake product web service (signed in,
// calm market data), for the alert bots' wiring tests and the alert
// benchmark. `go_live` adds what a live entry needs: a balance, a verified
// key in the vault and the engine joined without its loop, so only the
// caller talks to the fake exchange. Installs may share one fake Binance
// account, each with a data folder and a product service of its own.
#include <memory>
#include <optional>
#include <string>

#include "app/env.h"
#include "bot/manager/commands.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_telegram.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "vault/commands.h"

namespace vorlo {

// The engine as the app joins it, without its loop.
class EngineWithoutLoop final : public bot::EngineLink {
  public:
    explicit EngineWithoutLoop(bot::EngineLink& e) : e_(e) {}
    void start_loop(std::shared_ptr<bot::LoopStop>) override {}
    void close_now(const std::string& id, const std::string& reason,
                   bot::model::BotKind kind) override {
        e_.close_now(id, reason, kind);
    }
    Result<std::vector<bot::model::BotKind>> inflight_kinds() override {
        return e_.inflight_kinds();
    }
    size_t leftovers_for(bot::model::BotKind kind) override { return e_.leftovers_for(kind); }
    size_t inflight_active() override { return e_.inflight_active(); }
    void set_closing() override { e_.set_closing(); }
    double unrealized_net_pnl_pct(const bot::OpenPosition& p, double price) override {
        return e_.unrealized_net_pnl_pct(p, price);
    }
    Result<bot::model::BotConfig> normalize_config(
        const std::optional<bot::model::BotConfig>& saved, bot::model::BotConfig config) override {
        return e_.normalize_config(saved, std::move(config));
    }

  private:
    bot::EngineLink& e_;
};

class TvApp {
  public:
    static constexpr const char* kKey = "live-key-0123456789";
    static constexpr const char* kSecret = "live-secret-0123456789";

    TvApp() : TvApp(std::make_unique<fakes::FakeBinance>()) {
        binance.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT"});
        binance.set_mark("BTCUSDT", 65'000);
    }
    // An install on an account another install trades too: `shared` lists
    // its symbols and prices already.
    explicit TvApp(fakes::FakeBinance& shared) : binance(shared) { prepare(); }
    ~TvApp() {
        if (live_) state.bots.set_engine(&state.engine_link);
    }
    TvApp(const TvApp&) = delete;
    TvApp& operator=(const TvApp&) = delete;

    Status sign_in() {
        auto in = state.commands.call("membership_login", {{"email", "a@b.c"}, {"password", "p"}});
        if (!in) return Err{in.error()};
        return {};
    }

    // A TradingView bot whose budget and largest size are `size`.
    Status save_tv_bot(double size = 20, std::optional<std::string> passphrase = std::nullopt) {
        auto c = bot::model::BotConfig::new_default(bot::model::BotKind::TradingView, "binance");
        c.capital = size;
        c.tv = bot::model::TvSettings{
            .budget_usdt = size, .max_size_usdt = size, .passphrase = std::move(passphrase)};
        auto st = bot::commands::apply_config(state.bots, c, false);
        if (!st) return Err{st.error()};
        return {};
    }

    // A balance whose capital cap leaves room for a 100 USDT entry, calm
    // BTC, and the key in a new vault.
    Status go_live() {
        if (auto b = state.risk_owner->set_balance(*state.data_dir.path(), 5'000); !b)
            return Err{b.error()};
        state.bots.set_engine(&engine_);
        live_ = true;
        state.bots.set_btc_regime(0);
        binance.add_hmac_key(kKey, kSecret);
        auto made = state.commands.call("vault_create", {{"password", "vault-pass-1"}});
        if (!made) return Err{made.error()};
        vault::ExchangeCredential cred;
        cred.exchange_id = "binance";
        cred.label = "main";
        cred.api_key = SecretString(std::string_view(kKey));
        cred.api_secret = SecretString(std::string_view(kSecret));
        cred.permission = vault::CredentialPermission::TradeOnly;
        return state.vault.add(*vault::vault_path(state.data_dir), std::move(cred));
    }

    // Confirms the bot's live terms as the LIVE dialog does, then starts it.
    Status arm(bot::model::BotKind kind) {
        auto terms = bot::commands::bot_live_terms(state.bots, kind);
        if (!terms) return Err{terms.error()};
        auto armed = bot::commands::bot_set_live(state.bots, state.vault, kind, true, "LIVE",
                                                 terms->margin_at_risk_usdt);
        if (!armed) return Err{armed.error()};
        return state.bots.start(kind);
    }

    // A live TradingView bot of 100 USDT with the passphrase "open sesame".
    Status arm_tv() {
        if (auto st = save_tv_bot(100, "open sesame"); !st) return st;
        return arm(bot::model::BotKind::TradingView);
    }

  private:
    std::unique_ptr<fakes::FakeBinance> owned_binance_;

  public:
    fakes::FakeBinance& binance;
    fakes::FakeService service;
    fakes::FakeTelegram telegram;
    // Telegram's pacing moves this clock instead of waiting.
    fakes::FakeClock telegram_clock{std::time(nullptr) * int64_t{1000}};
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    AppState state{AppEnv{
        .runtime = runtime,
        .shell = shell,
        .secrets = secrets,
        .data_dir = DataDir(tmp.path()),
        .settings = {.env =
                         app::fixed_env({{"OVALD_FENU_API_BASE", service.base_url()},
                                         {"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()}}),
                     .testnet = false},
        .telegram_api_base = telegram.base_url(),
        .telegram_clock = &telegram_clock,
        .telegram_sleeper = &telegram_clock}};

  private:
    explicit TvApp(std::unique_ptr<fakes::FakeBinance> owned)
        : owned_binance_(std::move(owned)), binance(*owned_binance_) {
        prepare();
    }
    void prepare() {
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        service.set_btc_macro({{"price", 65'000}, {"trend", "up"}});
        service.set_depth("BTCUSDT", {{"symbol", "BTCUSDT"},
                                      {"bid_depth_usd", 1e7},
                                      {"ask_depth_usd", 1e7},
                                      {"source", "bn.futures.book"}});
        service.set_funding({{"rates", {{{"symbol", "BTCUSDT"}, {"rate", 0.0001}}}}});
        state.risk_owner = risk::RiskManager::load(*state.data_dir.path());
        state.risk.store(state.risk_owner.get());
    }

    EngineWithoutLoop engine_{state.engine_link};
    bool live_ = false;
};

}  // namespace vorlo
