#include <gtest/gtest.h>

#include "bot/manager/restore.h"
#include "fixture.h"
#include "store/trades.h"

namespace vorlo::bot::testing {
namespace {

using model::TradeMode;

constexpr uint64_t kDayStart = static_cast<uint64_t>(kNow) / kDayMs * kDayMs;

class Restore : public BotFixture {
  public:
    void save(const BotConfig& c, std::optional<std::string> key = std::nullopt) {
        auto text = c.to_stored_text();
        ASSERT_TRUE(text.ok()) << text.error();
        set_meta(key.value_or(config_key(c.kind)), *text);
    }
    void trade(const std::string& signal_id, BotKind kind, uint64_t opened_at) {
        store::TradeRecord t;
        t.signal_id = signal_id;
        t.bot_kind = std::string(kind.text());
        t.symbol = "BTCUSDT";
        t.entry = 100;
        t.exit = 101;
        t.capital = 10;
        t.exit_reason = "tp";
        t.opened_at = opened_at;
        t.closed_at = opened_at + 1;
        ASSERT_TRUE(store.settle_close(tmp.path(), t, signal_id, t.bot_kind).ok());
    }
    // Restore on a manager made anew, as at a start.
    void restart() {
        bots = make();
        bots->restore();
    }
};

TEST_F(Restore, AnEmptyStoreRestoresNothing) {
    restart();
    EXPECT_TRUE(reasons().empty());
    EXPECT_EQ(bots->open_count(), 0u);
    EXPECT_FALSE(bots->any_running());
    EXPECT_EQ(engine.loops, 0);
    EXPECT_EQ(meta("trade_mode_mapped"), "1");
}

TEST_F(Restore, RunningPaperBotsResumeAndLiveBotsComeBackDisarmed) {
    auto pine = pine_config();
    pine.mode = TradeMode::Live;
    pine.live = true;
    save(pine);
    save(tv_config());
    set_meta("trade_mode_mapped", "1");
    set_meta("running_kinds", " pump, tradingview ,pine, nonsense");
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{"botNotResumed:pine liveArmRequired",
                                                   "botNotResumed:pump signalsRetired"}));
    EXPECT_EQ(bots->running_bots(),
              (std::vector<std::pair<BotKind, bool>>{{BotKind::TradingView, false}}));
    EXPECT_FALSE(bots->config_for(BotKind::Pine)->live);
    EXPECT_EQ(bots->config_for(BotKind::Pine)->mode, TradeMode::Live);
    EXPECT_FALSE(bots->armed_terms(BotKind::Pine));
    // Rewritten because a retired kind was listed: the listed others, started or not.
    EXPECT_EQ(meta("running_kinds"), "tradingview,pine");
    EXPECT_EQ(engine.loops, 1);
}

TEST_F(Restore, ALiveBotAloneIsNotResumedAndTheListStays) {
    auto tv = tv_config();
    tv.mode = TradeMode::Live;
    save(tv);
    set_meta("trade_mode_mapped", "1");
    set_meta("running_kinds", "tradingview");
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{"botNotResumed:tradingview liveArmRequired"}));
    EXPECT_EQ(meta("running_kinds"), "tradingview");
}

TEST_F(Restore, UnreadableConfigurationsStayWhereTheyAre) {
    save(pine_config(), "bot_config.tradingview");
    set_meta("bot_config.pine", "{not json");
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{"restoreRowUnreadable:pine config",
                                                   "restoreRowUnreadable:tradingview config"}));
    EXPECT_FALSE(bots->config_for(BotKind::TradingView));
    EXPECT_EQ(meta("bot_config.pine"), "{not json");
}

TEST_F(Restore, AnArmedPaperBotIsMappedToLiveModeOnce) {
    auto tv = tv_config();
    tv.live = true;
    save(tv);
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{"liveBotMapped:tradingview"}));
    auto stored = json::read_text<BotConfig>(*meta("bot_config.tradingview"));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->mode, TradeMode::Live);
    EXPECT_FALSE(stored->live);
    EXPECT_EQ(meta("trade_mode_mapped"), "1");
    restart();
    EXPECT_TRUE(reasons().empty());
}

TEST_F(Restore, LivePositionsThatCannotBeLoadedSafelyBlockTheirBot) {
    save(pine_config());
    set_meta("trade_mode_mapped", "1");
    set_meta("running_kinds", "pine,tradingview");
    store_position(position("live1", BotKind::Pine, "ETHUSDT", true));
    ASSERT_TRUE(store.upsert_position(tmp.path(), "broken", "tradingview", "{", kNow).ok());
    ASSERT_TRUE(store.upsert_position(tmp.path(), "paper", "pine", R"({"live":false})", kNow).ok());
    store_position(position("kept", BotKind::Pine, "BTCUSDT"));
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{
                             "botNotResumed:tradingview restoreLiveBlocked",
                             "botNotResumed:pine restoreLiveBlocked",
                             "liveRowOnPaperBot:pine live1",
                             "restoreRowUnreadable:pine paper",
                             "restoreLiveBlocked:tradingview broken",
                         }));
    EXPECT_EQ(bots->unreadable_live(),
              (std::vector<std::string>{"tradingview broken", "pine live1"}));
    ASSERT_EQ(bots->open_count(), 1u);
    EXPECT_EQ(bots->positions_snapshot()[0].signal_id, "kept");
    EXPECT_TRUE(bots->judged(BotKind::Pine, "kept"));
    EXPECT_EQ(engine.loops, 1);  // the loaded position is managed
    EXPECT_TRUE(bots->has_live_exposure());
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 4u);  // nothing unreadable is removed
}

TEST_F(Restore, ASettledPositionIsDropped) {
    auto p = position("s1", BotKind::TradingView, "BTCUSDT");
    trade("s1", BotKind::TradingView, p.opened_at);
    store_position(p);
    restart();
    EXPECT_EQ(reasons(), (std::vector<std::string>{"settledPositionDropped"}));
    EXPECT_EQ(bots->skips_newest_first()[0].symbol, "BTCUSDT");
    EXPECT_EQ(bots->open_count(), 0u);
    EXPECT_TRUE(store.load_positions(tmp.path())->empty());
}

TEST_F(Restore, TheKillSwitchDayAndTheJudgedWeekComeBack) {
    save(tv_config());
    set_meta("trade_mode_mapped", "1");
    set_meta("running_kinds", "tradingview");
    set_meta("tripped_day", std::to_string(kDayStart));
    set_meta("vault_reset_live_at", "123");
    trade("recent", BotKind::TradingView, static_cast<uint64_t>(kNow) - 6 * kDayMs);
    trade("old", BotKind::TradingView, static_cast<uint64_t>(kNow) - 8 * kDayMs);
    restart();
    EXPECT_EQ(reasons(),
              (std::vector<std::string>{"botNotResumed:tradingview botDailyLossTripped"}));
    EXPECT_TRUE(bots->judged(BotKind::TradingView, "recent"));
    EXPECT_FALSE(bots->judged(BotKind::TradingView, "old"));
    EXPECT_EQ(bots->status().vault_reset_live_at, 123u);

    set_meta("tripped_day", std::to_string(kDayStart) + "x");
    restart();
    EXPECT_FALSE(bots->kill_switch_tripped());
    EXPECT_TRUE(bots->any_running());
}

}  // namespace
}  // namespace vorlo::bot::testing
