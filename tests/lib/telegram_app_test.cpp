// Telegram as the app wires it, against the fake Bot API and the fake
// product web service: a closed paper trade, a strategy cycle, a digest and
// the engine's urgent lines reach the chat through the own bot and through
// the official relay, and the page's commands answer through the table.
#include <gtest/gtest.h>

#include "lib/tv_app.h"
#include "telegram/tasks.h"

namespace vorlo {
namespace {

const std::string kToken = "123456:" + std::string(32, 'T');

class TelegramWiring : public ::testing::Test, public TvApp {
  protected:
    TelegramWiring() {
        auto in = sign_in();
        EXPECT_TRUE(in.ok()) << in.error();
        telegram.add_token(kToken);
        telegram.add_chat(42, "ada");
    }
    Json call(const std::string& name, const Json& args = Json::object()) {
        auto r = state.commands.call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error();
        return r.ok() ? *r : Json();
    }
    void settle_trade(int n) {
        store::TradeRecord t;
        t.signal_id = "t" + std::to_string(n);
        t.bot_kind = "pine";
        t.symbol = "ETHUSDT";
        t.exit_reason = "tp";
        t.pnl_pct = 2;
        t.pnl_quote = 4;
        t.closed_at = 1'700'000'000'000 + n;
        ASSERT_TRUE(state.store.settle_close(*state.data_dir.path(), t, t.signal_id, "pine"));
    }
    void close_cycle(int seq) {
        auto r = state.store.strategy(*state.data_dir.path(), [&](store::Db& db) -> Status {
            VORLO_TRY(db.exec(
                "INSERT OR IGNORE INTO strategy_bots (id, kind, name, exchange_id, market, symbol, "
                "side, config_json, run_state, budget, peak_equity, created_at, updated_at) VALUES "
                "('sb_a', 'dca', 'Dip buyer', 'binance', 'futures', 'BTCUSDT', 'long', '{}', "
                "'stopped', 100, 100, 1, 1)"));
            const std::string sql =
                "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
                "anchor_price, size_factor, realized_quote, fees_quote, funding_quote) VALUES "
                "('sb_a', " +
                std::to_string(seq) + ", 1, " + std::to_string(1000 + seq) +
                ", 'tp', 100, 1, 3, 0.5, 0)";
            return db.exec(sql.c_str());
        });
        ASSERT_TRUE(r.ok()) << r.error();
    }
    std::vector<std::string> chat() {
        std::vector<std::string> out;
        for (const auto& m : telegram.sent()) out.push_back(m.text);
        return out;
    }
    void link_own() {
        call("telegram_set_mode", {{"mode", "own"}});
        Json v = call("telegram_set_token", {{"token", kToken}});
        EXPECT_EQ(v["botUsername"], "vorlo_test_bot");
        v = call("telegram_link_code");
        telegram.push_update(42, "/start " + v["linking"]["code"].get<std::string>(),
                             telegram_clock.now_ms() / 1000);
        telegram::poll::poll_once(state.telegram, [](int64_t) {});
        EXPECT_TRUE(call("telegram_status")["linked"]);
    }
    static constexpr const char* kReconcileLine =
        "vorlo bot: the exchange stop of the real BTCUSDT position was missing and could not be "
        "placed again; closing it at market.";
};

TEST_F(TelegramWiring, OwnBotCarriesTradesCyclesDigestsAndUrgentLines) {
    link_own();
    settle_trade(1);
    close_cycle(1);
    telegram::tasks::notifier_tick(state.telegram);
    auto sent = chat();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1],
              "vorlo bot \u00b7 Paper\nDCA cycle #1 closed: \"Dip buyer\" BTCUSDT long \u00b7 take "
              "profit \u00b7 net +2.50 USDT");
    EXPECT_EQ(sent[2],
              "vorlo bot \u00b7 Paper\nTrade closed: ETHUSDT pine long \u00b7 take profit \u00b7 "
              "net +2.00% (+4.00 USDT)");

    for (int i = 2; i <= 7; ++i) settle_trade(i);
    telegram::tasks::notifier_tick(state.telegram);
    sent = chat();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].substr(0, 21), "vorlo bot \u00b7 6 events");

    // The engine's reconcile and the TradingView link only queue their line.
    state.engine_desk.send_line(kReconcileLine, "botError", true);
    state.tv_link.bots().send_line("TradingView LIVE open: buy BTCUSDT 0.001 at 65000 (TV)", true);
    state.telegram.pushes->drain();
    sent = chat();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4], std::string("vorlo bot \u00b7 LIVE\n") + kReconcileLine);
    EXPECT_NE(sent[5].find("TradingView LIVE open"), std::string::npos);

    // "/stop" from the chat stops every bot from opening.
    ASSERT_TRUE(save_tv_bot());
    ASSERT_TRUE(state.bots.start(bot::model::BotKind::TradingView));
    call("telegram_set_prefs",
         {{"prefs",
           {{"enabled", true}, {"commandsEnabled", true}, {"categories", Json::object()}}}});
    telegram.push_update(42, "/stop", telegram_clock.now_ms() / 1000);
    telegram::poll::poll_once(state.telegram, [](int64_t) {});
    EXPECT_FALSE(state.bots.running_config(bot::model::BotKind::TradingView));
    EXPECT_NE(chat().back().find("New entries stopped on every bot"), std::string::npos);
}

TEST_F(TelegramWiring, OfficialBotCarriesTheSameThroughTheRelay) {
    call("telegram_set_mode", {{"mode", "official"}});
    Json v = call("telegram_official_link");
    ASSERT_FALSE(v["official"]["linking"].is_null());
    service.tg_link_chat("@ada", 1'700'000'000'000);
    v = call("telegram_status");
    ASSERT_TRUE(v["official"]["linked"]);
    ASSERT_TRUE(v["prefs"]["enabled"]);

    settle_trade(1);
    close_cycle(1);
    telegram::tasks::notifier_tick(state.telegram);
    state.engine_desk.send_line(kReconcileLine, "botError", true);
    state.telegram.pushes->drain();
    auto sent = service.tg_sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].find("DCA cycle #1 closed"), std::string::npos);
    EXPECT_NE(sent[1].find("Trade closed: ETHUSDT"), std::string::npos);
    EXPECT_EQ(sent[2], std::string("vorlo bot \u00b7 LIVE\n") + kReconcileLine);
    EXPECT_TRUE(chat().empty());

    v = call("telegram_official_unlink");
    EXPECT_FALSE(v["official"]["linked"]);
}

}  // namespace
}  // namespace vorlo
