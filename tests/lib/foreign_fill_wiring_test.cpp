// The foreign-fill watch as the app wires it, with two installs of the app
// trading one Binance account with one key: each sends the entry of an alert
// under an id of its own, so each knows the other's fill for someone else's,
// also when its own entry's answer was lost and only its client id tells.
// And the live mirror's own fills beside the user's on its symbols.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/env.h"
#include "bot/manager/commands.h"
#include "bot/strategy/bot_fixtures.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/state.h"
#include "bot/strategy_live/sync.h"
#include "exchange/providers/binance_requests.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "vault/commands.h"

namespace vorlo {
namespace {

constexpr const char* kKey = "shared-key-0123456789";
constexpr const char* kSecret = "shared-secret-0123456789";

// One install: its own data folder, the account's key in its vault, its
// TradingView bot running, its watch switched on.
class Device {
  public:
    explicit Device(fakes::FakeBinance& binance)
        : state(AppEnv{.runtime = runtime,
                       .shell = shell,
                       .secrets = secrets,
                       .data_dir = DataDir(tmp.path()),
                       .settings = {.env = app::fixed_env(
                                        {{"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()}}),
                                    .testnet = false}}) {
        state.risk_owner = risk::RiskManager::load(*state.data_dir.path());
        state.risk.store(state.risk_owner.get());
    }

    Status start() {
        auto made = state.commands.call("vault_create", {{"password", "vault-pass-1"}});
        if (!made) return Err{made.error()};
        if (auto st = state.vault.add(*vault::vault_path(state.data_dir), cred()); !st) return st;
        auto c = bot::model::BotConfig::new_default(bot::model::BotKind::TradingView, "binance");
        c.tv = bot::model::TvSettings{.budget_usdt = 20, .max_size_usdt = 20};
        if (auto st = bot::commands::apply_config(state.bots, c, false); !st)
            return Err{st.error()};
        if (auto st = state.bots.start(bot::model::BotKind::TradingView); !st) return st;
        auto on = state.commands.call("foreign_fill_set_enabled", {{"on", true}});
        if (!on) return Err{on.error()};
        // The first pass only sets where the watch starts.
        exchange::tick(foreign_fill_deps(state));
        return {};
    }

    static vault::ExchangeCredential cred() {
        vault::ExchangeCredential c;
        c.exchange_id = "binance";
        c.label = "main";
        c.api_key = SecretString(std::string_view(kKey));
        c.api_secret = SecretString(std::string_view(kSecret));
        c.permission = vault::CredentialPermission::TradeOnly;
        return c;
    }

    // The entry of one alert, as this install sends it: its order id, none
    // when its answer did not come.
    std::optional<int64_t> enter(std::string_view alert) {
        auto fill = state.exchange.open_market(
            cred(), "BTCUSDT", true, 0.001,
            exchange::entry_client_id(alert, state.exchange.tickets().part()));
        if (!fill.ok()) return std::nullopt;
        return fill->orderId;
    }

    std::vector<int64_t> alarmed_orders() const {
        std::vector<int64_t> out;
        for (const auto& f : state.foreign_fill.alarms()) out.push_back(f.orderId);
        return out;
    }
    bool bot_running() { return state.bots.status().tradingview_running; }

    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    AppState state;
};

TEST(ForeignFillWiring, EachInstallAlarmsOnTheOtherInstallsEntryOfTheSameAlert) {
    fakes::FakeBinance binance;
    binance.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT"});
    binance.set_mark("BTCUSDT", 65'000);
    binance.add_hmac_key(kKey, kSecret);
    auto here = std::make_unique<Device>(binance);
    auto there = std::make_unique<Device>(binance);
    ASSERT_TRUE(here->start().ok());
    ASSERT_TRUE(there->start().ok());

    // Both trade the same alert; the second install's answer is lost, so
    // only the client id its order went out under tells it its own.
    const auto mine = here->enter("5d2c7e1a-0b4f-4c3d-9e8a-000000000001");
    ASSERT_TRUE(mine);
    binance.lose_next_reply("POST", "/fapi/v1/order");
    EXPECT_EQ(there->enter("5d2c7e1a-0b4f-4c3d-9e8a-000000000001"), std::nullopt);
    const int64_t theirs = binance.order_ids().back();
    ASSERT_NE(*mine, theirs);
    const auto ids = binance.opening_client_ids();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);

    for (Device* d : {here.get(), there.get()}) exchange::tick(foreign_fill_deps(d->state));
    EXPECT_EQ(here->alarmed_orders(), std::vector<int64_t>{theirs});
    EXPECT_EQ(there->alarmed_orders(), std::vector<int64_t>{*mine});
    EXPECT_FALSE(here->bot_running());
    EXPECT_FALSE(there->bot_running());
}

// A DCA bot mirrored live on each of two symbols. The user closes one
// mirror's position by hand; the other mirror's own stop fires. Each mirror
// books its close as "external"; the watch alarms on the user's fill alone,
// once.
TEST(ForeignFillWiring, AHandCloseOfAMirrorsPositionAlarmsAndItsOwnStopFillDoesNot) {
    fakes::FakeBinance binance;
    binance.add_hmac_key(kKey, kSecret);
    for (const char* symbol : {"BTCUSDT", "ETHUSDT"}) {
        binance.add_symbol(fakes::FakeSymbol{.symbol = symbol});
        binance.set_mark(symbol, 100);
    }
    Device d(binance);
    ASSERT_TRUE(d.start().ok());
    auto& s = d.state;
    namespace t = bot::strategy::testing;
    const std::pair<const char*, const char*> mirrors[] = {{"sb_handhandhand", "BTCUSDT"},
                                                           {"sb_stopstopstop", "ETHUSDT"}};
    for (const auto& [id, symbol] : mirrors) {
        auto b = t::dca_bot(id);
        b.config.symbol = symbol;
        b.config.params.dca()->sl_pct = 5;
        b.run_state = bot::strategy::model::BotRunState::InCycle;
        s.strategy.put_bot(b);
        s.strategy.put_state(b, t::open_cycle(b, t::bar(0, 100, 100, 100, 100)),
                             bot::strategy::venue::PaperVenue{});
        s.strategy_live.put(id, bot::strategy_live::fresh_live_state(
                                    bot::strategy_live::empty_state(), symbol, "binance"));
        s.strategy_live.arm(id);
    }
    bot::strategy_live::sync_all(s.strategy_live_env);
    const double held = binance.position_amt("BTCUSDT");
    ASSERT_GT(held, 0);
    ASSERT_GT(binance.position_amt("ETHUSDT"), 0);
    ASSERT_EQ(binance.resting_stops("ETHUSDT").size(), 1u);

    const int64_t hand = binance.user_order("BTCUSDT", "SELL", held, true);
    ASSERT_TRUE(binance.trigger_resting_stop("ETHUSDT"));
    bot::strategy_live::sync_all(s.strategy_live_env);
    for (const auto& [id, symbol] : mirrors) {
        SCOPED_TRACE(id);
        EXPECT_EQ(s.strategy_live.get(id)->synced_qty, 0);
        EXPECT_EQ(bot::strategy_live::cycle_fill_qty(s.strategy_live_env, id, 1), 0.0);
    }

    for (int pass = 0; pass < 2; ++pass) {
        exchange::tick(foreign_fill_deps(s));
        EXPECT_EQ(d.alarmed_orders(), std::vector<int64_t>{hand}) << pass;
    }
}

}  // namespace
}  // namespace vorlo
