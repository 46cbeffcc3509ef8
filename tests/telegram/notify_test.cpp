#include "telegram/notify.h"

#include <gtest/gtest.h>

namespace vorlo::telegram {
namespace {

constexpr uint64_t kNow = 1'700'000'000'000;

store::TradeRecord trade(int64_t id, std::string exit, double pct, double quote, bool live = false,
                         std::string kind = "tradingview") {
    store::TradeRecord t;
    t.id = id;
    t.bot_kind = std::move(kind);
    t.symbol = "BTCUSDT";
    t.direction = signal::Direction::Short;
    t.exit_reason = std::move(exit);
    t.pnl_pct = pct;
    t.pnl_quote = quote;
    t.closed_at = kNow - 1000 + static_cast<uint64_t>(id);
    t.live = live;
    return t;
}

store::strategy::ClosedCycleRow cycle(std::string bot, uint32_t seq, int64_t closed,
                                      std::optional<std::string> exit, double net) {
    store::strategy::ClosedCycleRow c;
    c.bot_id = bot;
    c.bot_name = "Grid one";
    c.kind = "grid";
    c.symbol = "ETHUSDT";
    c.side = "long";
    c.seq = seq;
    c.closed_at = closed;
    c.exit_reason = std::move(exit);
    c.pnl_quote = net;
    return c;
}

// A watch seeded on an empty snapshot: everything after it is new.
Watch seeded() {
    Watch w;
    w.seeded = true;
    return w;
}

Snapshot base() {
    Snapshot s;
    s.now_ms = kNow;
    s.daily_loss_pct = 3.5;
    s.portfolio_dd_pct = 20;
    return s;
}

std::vector<std::string> texts(const notify::PassResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.events) out.push_back(e.text);
    return out;
}

TEST(TelegramNotify, EventTexts) {
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> fill;
        std::string text;
        bool live;
    } cases[] = {
        {"trade by sl", [](Snapshot& s) { s.trades = {trade(3, "sl", -1.234, -12.5, true)}; },
         "Trade closed: BTCUSDT tradingview short \u00b7 stop loss \u00b7 net -1.23% (-12.50 USDT)",
         true},
        {"spot trade, tiny loss",
         [](Snapshot& s) { s.trades = {trade(3, "horizon", 0.5, -0.004, false, "spot")}; },
         "Trade closed: BTCUSDT spot \u00b7 time limit \u00b7 net +0.50% (+0.00 USDT)", false},
        {"paper cycle with budget and pause",
         [](Snapshot& s) {
             auto c = cycle("b1", 4, kNow - 10, "sl", 5);
             c.pnl_pct_budget = 2.5;
             s.paper_cycles = {c};
             s.paused_after = {{"b1", 4}};
         },
         "Grid cycle #4 closed: \"Grid one\" ETHUSDT long \u00b7 stop loss \u00b7 net +5.00 USDT, "
         "+2.50% of budget \u00b7 bot paused, press Resume to continue",
         false},
        {"paper cycle without exit",
         [](Snapshot& s) { s.paper_cycles = {cycle("b1", 1, kNow - 10, std::nullopt, -1)}; },
         "Grid cycle #1 closed: \"Grid one\" ETHUSDT long \u00b7 closed \u00b7 net -1.00 USDT",
         false},
        {"live cycle, real closed",
         [](Snapshot& s) {
             s.testnet = true;
             s.live_cycles = {LiveCycle{cycle("b2", 2, kNow - 10, "tp", 4), RealSide{3.9, true}}};
         },
         "Grid cycle #2 closed: \"Grid one\" ETHUSDT long \u00b7 take profit \u00b7 net +3.90 USDT "
         "(testnet), fees estimated \u00b7 app's full-size simulation +4.00 USDT",
         true},
        {"dead bot",
         [](Snapshot& s) {
             s.dead_bots = {DeadBot{"b9", "D", "dca", "liq", false}};
         },
         "DCA bot \"D\" ended: liquidation.", false},
        {"dead bot without reason",
         [](Snapshot& s) {
             s.dead_bots = {DeadBot{"b9", "G", "grid", std::nullopt, true}};
         },
         "Grid bot \"G\" ended.", true},
        {"two notes of one code",
         [](Snapshot& s) {
             s.skips = {{kNow - 1, "ETHUSDT", "liveStaleStopCancelFailed", "-2011"},
                        {kNow - 2, "BTCUSDT", "liveStaleStopCancelFailed", std::nullopt},
                        {kNow - 3, "BTCUSDT", "cooldown", std::nullopt}};
         },
         "Bot error: liveStaleStopCancelFailed \u00b7 ETHUSDT \u00b7 2 times \u00b7 -2011", true},
        {"store note without symbol",
         [](Snapshot& s) {
             s.skips = {{kNow - 1, "\u2014", "storeWriteFailed", std::nullopt}};
         },
         "Bot error: storeWriteFailed", false},
        {"kill switch",
         [](Snapshot& s) {
             s.kill_tripped_today = true;
             s.live_exposure = true;
         },
         "Daily loss stop tripped (limit 3.5%). TradingView and Pine bots stopped until the next "
         "UTC day.",
         true},
        {"breaker", [](Snapshot& s) { s.breaker_tripped = true; },
         "Portfolio breaker tripped (drawdown limit 20% of budget). DCA/Grid bots stopped.", false},
        {"one foreign fill",
         [](Snapshot& s) {
             s.foreign_fills = {ForeignFill{"BTCUSDT", 77, 1, "BUY", 0.0015, 42000, 0, kNow}};
         },
         "A trade on your Binance account that this app did not make.\nBTCUSDT BUY 0.0015 @ 42000 "
         "(trade 77)\nNew entries stopped on every bot. Open positions untouched.\nNot you: delete "
         "this API key on Binance now. You: press \"That was me\" on the Risk page.",
         true},
    };
    for (const auto& c : cases) {
        Snapshot s = base();
        c.fill(s);
        auto r = notify::pass(s, Cursors{.live_floor = 0}, seeded());
        ASSERT_EQ(r.events.size(), 1u) << c.name;
        EXPECT_EQ(r.events[0].text, c.text) << c.name;
        EXPECT_EQ(r.events[0].live, c.live) << c.name;
    }
}

TEST(TelegramNotify, SixForeignFillsAndDigest) {
    Snapshot s = base();
    for (int i = 0; i < 6; ++i)
        s.foreign_fills.push_back(ForeignFill{"X", i, 0, "", 1, 1, 0, kNow + i});
    auto r = notify::pass(s, Cursors{}, seeded());
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].text.substr(0, 64),
              "6 trades on your Binance account that this app did not make.\nX (");
    EXPECT_NE(r.events[0].text.find("\n\u2026 and 1 more\nNew entries"), std::string::npos);
    EXPECT_EQ(r.cursors.foreign_at_ms, kNow + 5);

    std::vector<Event> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(Event{{}, "e" + std::to_string(i), 0, i == 0});
    auto digest = notify::compose(seven);
    ASSERT_EQ(digest.size(), 1u);
    EXPECT_EQ(digest[0],
              "vorlo bot \u00b7 7 events\nLIVE \u00b7 e0\nPaper \u00b7 e1\nPaper \u00b7 e2\nPaper "
              "\u00b7 e3\nPaper \u00b7 e4\nPaper \u00b7 e5\nPaper \u00b7 e6");
    seven.resize(5);
    auto single = notify::compose(seven);
    ASSERT_EQ(single.size(), 5u);
    EXPECT_EQ(single[0], "vorlo bot \u00b7 LIVE\ne0");
}

TEST(TelegramNotify, TradesOldestFirstAndCategories) {
    Snapshot s = base();
    s.trades = {trade(12, "sl", -1, -1), trade(11, "tp", 1, 1), trade(10, "tp", 1, 1)};
    auto r = notify::pass(s, Cursors{.trade_id = 10}, seeded());
    EXPECT_EQ(r.cursors.trade_id, 12);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_NE(r.events[0].text.find("take profit"), std::string::npos);
    EXPECT_EQ(r.events[1].categories,
              (std::vector<Category>{Category::DealClosed, Category::StopLoss}));
    Categories only_deals{true, true, false, true};
    EXPECT_EQ(notify::filter(r.events, only_deals).size(), 2u);
    Categories neither{true, true, false, false};
    EXPECT_TRUE(notify::filter(r.events, neither).empty());
    // Switched-off lines are not sent later: the cursor moved over them.
    auto again = notify::pass(s, r.cursors, r.watch);
    EXPECT_TRUE(again.events.empty());
}

TEST(TelegramNotify, SeededStateIsNotAnnounced) {
    Snapshot s = base();
    s.dead_bots = {DeadBot{"b1", "D", "dca", "liq", false}};
    s.kill_tripped_today = true;
    auto first = notify::pass(s, Cursors{}, Watch{});
    EXPECT_TRUE(first.events.empty());
    s.kill_tripped_today = false;
    auto lifted = notify::pass(s, first.cursors, first.watch);
    EXPECT_TRUE(lifted.events.empty());
    s.kill_tripped_today = true;
    auto tripped = notify::pass(s, lifted.cursors, lifted.watch);
    EXPECT_EQ(texts(tripped).size(), 1u);
    // A restarted bot that dies again is reported again.
    s.dead_bots.clear();
    auto alive = notify::pass(s, tripped.cursors, tripped.watch);
    s.dead_bots = {DeadBot{"b1", "D", "dca", "liq", false}};
    auto dead = notify::pass(s, alive.cursors, alive.watch);
    EXPECT_EQ(texts(dead), std::vector<std::string>{"DCA bot \"D\" ended: liquidation."});
}

TEST(TelegramNotify, LiveCycleWaitsForTheExchange) {
    Snapshot s = base();
    s.live_cycles = {LiveCycle{cycle("b2", 1, kNow - 5, "tp", 4), RealSide{0, false}}};
    auto r = notify::pass(s, Cursors{.live_floor = 0}, seeded());
    EXPECT_TRUE(r.events.empty());
    s.now_ms += notify::kLivePendingMs - 1;
    r = notify::pass(s, r.cursors, r.watch);
    EXPECT_TRUE(r.events.empty());
    s.now_ms += 1;
    r = notify::pass(s, r.cursors, r.watch);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_NE(r.events[0].text.find("exchange result pending sync"), std::string::npos);
    EXPECT_EQ(r.cursors.live_pending, std::vector<std::string>{"b2:1"});
    s.live_cycles[0].real = RealSide{3.25, true};
    r = notify::pass(s, r.cursors, r.watch);
    EXPECT_EQ(texts(r), std::vector<std::string>{
                            "Grid cycle #1 result synced: \"Grid one\" ETHUSDT \u00b7 net +3.25 "
                            "USDT (real), fees estimated"});
    EXPECT_TRUE(r.cursors.live_pending.empty());
    r = notify::pass(s, r.cursors, r.watch);
    EXPECT_TRUE(r.events.empty());

    // No exchange order at all: the line after ten minutes says so.
    Snapshot n = base();
    n.live_cycles = {LiveCycle{cycle("b3", 1, kNow - 5, std::nullopt, 1), std::nullopt}};
    auto q = notify::pass(n, Cursors{.live_floor = 0}, seeded());
    n.now_ms += notify::kLivePendingMs;
    q = notify::pass(n, q.cursors, q.watch);
    ASSERT_EQ(q.events.size(), 1u);
    EXPECT_NE(q.events[0].text.find("closed \u00b7 no exchange order in this cycle"),
              std::string::npos);
    EXPECT_TRUE(q.cursors.live_pending.empty());
}

// The cursors are what survives a restart: a fresh watch seeded from them
// reports nothing twice and misses nothing that came after.
TEST(TelegramNotify, CursorsSurviveARestart) {
    Snapshot s = base();
    s.trades = {trade(5, "tp", 1, 1)};
    s.paper_cycles = {cycle("b1", 1, kNow - 100, "tp", 1)};
    s.live_cycles = {LiveCycle{cycle("b2", 1, kNow - 50, "tp", 1), RealSide{1, true}}};
    s.skips = {{kNow - 1, "X", "liveEntryFailed", std::nullopt}};
    auto [cursors, watch] = notify::reset(s);
    EXPECT_TRUE(notify::pass(s, cursors, watch).events.empty());

    // New things arrive, one pass reports them, then the app restarts.
    s.now_ms += 30'000;
    s.trades.insert(s.trades.begin(), trade(6, "tp", 1, 1));
    s.paper_cycles.insert(s.paper_cycles.begin(), cycle("b1", 2, kNow + 10, "tp", 1));
    s.live_cycles.insert(s.live_cycles.begin(),
                         LiveCycle{cycle("b2", 2, kNow + 20, "tp", 1), RealSide{1, true}});
    auto r = notify::pass(s, cursors, watch);
    EXPECT_EQ(r.events.size(), 3u);
    auto stored = parse_settings(settings_text(Settings{.cursors = r.cursors}));
    ASSERT_TRUE(stored);
    auto after_restart = notify::pass(s, stored->cursors, Watch{});
    EXPECT_TRUE(after_restart.events.empty()) << after_restart.events[0].text;

    // What closes while the app was down is reported once.
    s.trades.insert(s.trades.begin(), trade(7, "tp", 1, 1));
    s.paper_cycles.insert(s.paper_cycles.begin(), cycle("b1", 3, kNow + 40, "tp", 1));
    s.live_cycles.insert(s.live_cycles.begin(),
                         LiveCycle{cycle("b2", 3, kNow + 50, "tp", 1), RealSide{1, true}});
    auto fresh = notify::pass(s, stored->cursors, Watch{});
    EXPECT_EQ(fresh.events.size(), 3u);
    EXPECT_TRUE(notify::pass(s, fresh.cursors, fresh.watch).events.empty());
}

TEST(TelegramNotify, NumbersAndLabels) {
    EXPECT_EQ(notify::num(2.5), "2.5");
    EXPECT_EQ(notify::num(3), "3");
    EXPECT_EQ(notify::signed_num(-0.004), "+0.00");
    EXPECT_EQ(notify::signed_num(1.235), "+1.24");
    EXPECT_EQ(notify::num_plain(0.0015), "0.0015");
    EXPECT_EQ(notify::exit_label("keyResetBookClose"),
              "closed in the app only (vault reset, nothing sent to the exchange)");
    EXPECT_EQ(notify::exit_label("odd"), "odd");
    EXPECT_TRUE(notify::error_class_skip("liveStopMismatch"));
    EXPECT_FALSE(notify::error_class_skip("liveCooldown"));
    EXPECT_FALSE(notify::error_class_skip("entryFailed"));
}

}  // namespace
}  // namespace vorlo::telegram
