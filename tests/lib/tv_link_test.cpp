// The TradingView link's bot side as the app wires it: a paper alert entry
// goes through the engine's planning into the bot manager's book, against
// the fake Binance and the fake product web service.
#include <gtest/gtest.h>

#include "app/env.h"
#include "bot/manager/commands.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"

namespace vorlo {
namespace {

using bot::model::BotConfig;
using bot::model::BotKind;

class TvLinkWiring : public ::testing::Test {
  protected:
    TvLinkWiring() {
        binance.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT"});
        binance.set_mark("BTCUSDT", 65'000);
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        service.set_btc_macro({{"price", 65'000}, {"trend", "up"}});
        service.set_depth("BTCUSDT", {{"symbol", "BTCUSDT"},
                                      {"bid_depth_usd", 1e7},
                                      {"ask_depth_usd", 1e7},
                                      {"source", "bn.futures.book"}});
        service.set_funding({{"rates", {{{"symbol", "BTCUSDT"}, {"rate", 0.0001}}}}});
        state.risk_owner = risk::RiskManager::load(*state.data_dir.path());
        state.risk.store(state.risk_owner.get());
        auto in = state.commands.call("membership_login", {{"email", "a@b.c"}, {"password", "p"}});
        EXPECT_TRUE(in.ok()) << in.error();
    }
    void save_tv_bot() {
        auto c = BotConfig::new_default(BotKind::TradingView, "binance");
        c.capital = 20;
        c.tv = bot::model::TvSettings{.budget_usdt = 20, .max_size_usdt = 20};
        auto st = bot::commands::apply_config(state.bots, c, false);
        ASSERT_TRUE(st.ok()) << st.error();
    }
    tvlink::EntryOutcome alert(const std::string& event_id) {
        const tvlink::EntryRequest request{
            .symbol = "BTCUSDT", .notional_usdt = 20, .take_profit = 67'000, .stop_loss = 64'000};
        const tvlink::EntryLevels levels{.tp = {bot::model::Level::Kind::Price, 67'000},
                                         .sl = {bot::model::Level::Kind::Price, 64'000}};
        return state.tv_link.bots().open_entry(BotKind::TradingView, request, levels, event_id);
    }
    size_t tv_positions() {
        size_t n = 0;
        for (const auto& p : state.bots.positions_snapshot())
            n += p.bot_kind == BotKind::TradingView;
        return n;
    }

    fakes::FakeBinance binance;
    fakes::FakeService service;
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    AppState state{
        AppEnv{.runtime = runtime,
               .shell = shell,
               .secrets = secrets,
               .data_dir = DataDir(tmp.path()),
               .settings = {
                   .env = app::fixed_env({{"OVALD_FENU_API_BASE", service.base_url()},
                                          {"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()}}),
                   .testnet = false}}};
};

TEST_F(TvLinkWiring, APaperAlertOpensOncePerEventAndAStoppedBotRefuses) {
    EXPECT_EQ(alert("evt-1").code, "tvBotRequired");
    save_tv_bot();
    EXPECT_EQ(alert("evt-1").code, "tvBotStopped");
    EXPECT_EQ(tv_positions(), 0u);

    ASSERT_TRUE(state.bots.start(BotKind::TradingView).ok());
    auto opened = alert("evt-1");
    ASSERT_TRUE(opened.opened) << opened.code;
    EXPECT_EQ(opened.position.signal_id,
              bot::engine::entry_signal_id(BotKind::TradingView, "evt-1"));
    EXPECT_EQ(opened.position.signal_id.rfind("manual-tv-", 0), 0u);
    EXPECT_FALSE(opened.position.live);
    EXPECT_EQ(tv_positions(), 1u);

    // A retried alert has the same signal id; the book keeps one position.
    auto again = alert("evt-1");
    EXPECT_FALSE(again.opened);
    EXPECT_EQ(again.code, "tvAlreadyOpen");
    EXPECT_EQ(tv_positions(), 1u);
    const auto skips = state.bots.skips_newest_first();
    ASSERT_FALSE(skips.empty());
    EXPECT_EQ(skips.front().reason, "tvAlertOpened");

    // The link's own close goes to the same book.
    auto closed = state.tv_link.bots().close_position_as(opened.position.signal_id, "manual",
                                                         BotKind::TradingView);
    EXPECT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(tv_positions(), 0u);

    state.bots.stop(BotKind::TradingView);
    EXPECT_EQ(alert("evt-2").code, "tvBotStopped");
}

}  // namespace
}  // namespace vorlo
