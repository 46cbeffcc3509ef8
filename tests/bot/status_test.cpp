#include <gtest/gtest.h>

#include "bot/model/status.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::bot::model::testing;

namespace {

OpenPosition position(std::string id, BotKind kind, double entry, double sl, double capital) {
    OpenPosition p;
    p.signal_id = std::move(id);
    p.bot_kind = kind;
    p.exchange_id = "binance";
    p.symbol = "BTCUSDT";
    p.entry = entry;
    p.tp = entry * 1.1;
    p.sl = sl;
    p.leverage = 2;
    p.capital = capital;
    p.opened_at = 1;
    return p;
}

// A plain long move in percent, enough to see which price the builder used.
double move_pct(const OpenPosition& p, double price) {
    return (price - p.entry) / p.entry * 100;
}

StatusSnapshot empty_snapshot() {
    StatusSnapshot s;
    s.live_venues = {"binance"};
    s.pnl_pct = move_pct;
    return s;
}

}  // namespace

TEST(BotModelStatus, EmptySnapshotLiteral) {
    auto st = build_status(empty_snapshot());
    EXPECT_EQ(
        compact(st),
        R"({"liveTradingEnabled":true,"binanceIsProduction":false,"futures":null,"spot":null,"pump":null,)"
        R"("tradingview":null,"futuresRunning":false,"spotRunning":false,"pumpRunning":false,)"
        R"("tradingviewRunning":false,"tradingviewPilotLeft":0,"pine":null,"pineRunning":false,)"
        R"("pinePilotLeft":0,"openPositions":[],"recentSkips":[],"killSwitchTripped":false,)"
        R"("btcRegime":"unknown","pilotLeft":0,"liveVenues":["binance"],"venueSandbox":false,"marks":[],)"
        R"("atStop":[],"liveUnreadable":[],"tradingBlocked":null,"vaultResetLiveAt":0})");
    EXPECT_EQ(Json(st).size(), 26u);
}

TEST(BotModelStatus, FilledSnapshot) {
    auto s = empty_snapshot();
    s.binance_is_production = true;
    auto tv = BotConfig::new_default(BotKind::TradingView, "binance");
    s.configs[BotKind(BotKind::TradingView).index()] = tv;
    s.running = {BotKind::TradingView, BotKind::Pine};
    s.pilot_left = {{BotKind::TradingView, 2}, {BotKind::Pine, 4}, {BotKind::Futures, 7}};
    auto a = position("a", BotKind::TradingView, 100, 90, 50);
    auto b = position("b", BotKind::Pine, 200, 190, 10);
    b.breakeven_armed = true;
    s.open_positions = {a, b};
    s.marks[{"a", BotKind::TradingView}] = MarkEntry{110, 1234};
    s.marks[{"a", BotKind::Pine}] = MarkEntry{1, 1};  // another bot's position of the same id
    s.kill_switch_day_ms = 1'700'006'400'000;         // a UTC day start
    s.now_ms = 1'700'006'400'000 + 5'000;
    s.btc_regime = 1;
    s.live_venues = {"binance", "bybit"};
    s.venue_sandbox_env = " 1 ";
    s.live_unreadable = {"pine sig-9"};
    s.vault_reset_live_at = 42;
    push_skip_note(s.skips, SkipNote{5, "ETHUSDT", "tvExpired", std::nullopt});
    push_skip_note(s.skips, SkipNote{6, "—", "tvSymbolNotAllowed", "SOLUSDT"});

    auto st = build_status(s);
    Json j = st;
    EXPECT_EQ(j["tradingview"].dump(), compact(tv));
    EXPECT_TRUE(j["tradingviewRunning"]);
    EXPECT_TRUE(j["pineRunning"]);
    EXPECT_FALSE(j["futuresRunning"]);
    EXPECT_EQ(j["tradingviewPilotLeft"], 2);
    EXPECT_EQ(j["pinePilotLeft"], 4);
    EXPECT_EQ(j["pilotLeft"], 7);
    EXPECT_EQ(j["openPositions"].dump(), "[" + compact(a) + "," + compact(b) + "]");
    EXPECT_EQ(j["recentSkips"].dump(),
              R"([{"atMs":6,"symbol":"—","reason":"tvSymbolNotAllowed","detail":"SOLUSDT"},)"
              R"({"atMs":5,"symbol":"ETHUSDT","reason":"tvExpired"}])");
    EXPECT_TRUE(j["killSwitchTripped"]);
    EXPECT_EQ(j["btcRegime"], "break");
    EXPECT_TRUE(j["venueSandbox"]);
    EXPECT_TRUE(j["binanceIsProduction"]);
    EXPECT_EQ(
        j["marks"].dump(),
        R"([{"signalId":"a","botKind":"tradingview","price":110.0,"atMs":1234,"pnlPct":10.0,"pnlUsdt":5.0}])");
    EXPECT_EQ(j["atStop"].dump(),
              R"([{"signalId":"a","botKind":"tradingview","stop":90.0,"pnlUsdt":-5.0},)"
              R"({"signalId":"b","botKind":"pine","stop":200.0,"pnlUsdt":0.0}])");
    EXPECT_EQ(j["liveUnreadable"].dump(), R"(["pine sig-9"])");
    EXPECT_EQ(j["vaultResetLiveAt"], 42);
    EXPECT_TRUE(j["tradingBlocked"].is_null());
    st.trading_blocked = "riskConfigUnreadable";
    EXPECT_EQ(Json(st)["tradingBlocked"], "riskConfigUnreadable");
}

TEST(BotModelStatus, KillSwitchOfThePreviousDayIsNotTripped) {
    auto s = empty_snapshot();
    s.now_ms = 1'700'006'400'000 + 5'000;
    s.kill_switch_day_ms = 1'700'006'400'000 - kDayMs;
    EXPECT_FALSE(build_status(s).kill_switch_tripped);
    s.kill_switch_day_ms.reset();
    EXPECT_FALSE(build_status(s).kill_switch_tripped);
}

TEST(BotModelStatus, SkipNotesKeepTheLastThirtyNewestFirst) {
    auto s = empty_snapshot();
    for (uint64_t i = 1; i <= 31; ++i)
        push_skip_note(s.skips, SkipNote{i, "X", "r" + std::to_string(i), std::nullopt});
    auto st = build_status(s);
    ASSERT_EQ(st.recent_skips.size(), 30u);
    EXPECT_EQ(st.recent_skips.front().reason, "r31");
    EXPECT_EQ(st.recent_skips.back().reason, "r2");
}

TEST(BotModelStatus, MarksOfClosedPositionsArePruned) {
    MarkTable marks;
    marks[{"a", BotKind::Pine}] = MarkEntry{1, 1};
    marks[{"b", BotKind::Pine}] = MarkEntry{2, 2};
    marks[{"a", BotKind::Spot}] = MarkEntry{3, 3};
    prune_marks(marks, {position("a", BotKind::Pine, 1, 1, 1)});
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks.begin()->first, (MarkKey{"a", BotKind::Pine}));
}

TEST(BotModelStatus, SandboxSwitchAndRegimeTexts) {
    EXPECT_TRUE(venue_sandbox_on(std::string(" 1 ")));
    EXPECT_TRUE(venue_sandbox_on(std::string("1\n")));
    EXPECT_FALSE(venue_sandbox_on(std::string("true")));
    EXPECT_FALSE(venue_sandbox_on(std::string("yes")));
    EXPECT_FALSE(venue_sandbox_on(std::string("11")));
    EXPECT_FALSE(venue_sandbox_on(std::nullopt));
    EXPECT_EQ(btc_regime_text(0), "normal");
    EXPECT_EQ(btc_regime_text(1), "break");
    EXPECT_EQ(btc_regime_text(2), "unknown");
}
