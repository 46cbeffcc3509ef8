#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "fixture.h"

namespace vorlo::store::testing {
namespace {

using StoreStats = StoreFixture;
using trades::aggregate;
using trades::StatsRow;

constexpr int64_t kDay = 86'400'000;

std::vector<StatsRow> rows_of(std::initializer_list<std::pair<double, const char*>> pnl_reason) {
    std::vector<StatsRow> out;
    uint64_t t = 1;
    for (auto [q, r] : pnl_reason) out.push_back({q, q * 2, r, t++});
    return out;
}

TEST_F(StoreStats, EmptySetGivesEmptyFigures) {
    Json j = aggregate({}, 0);
    EXPECT_EQ(
        j.dump(),
        R"({"totalTrades":0,"wins":0,"losses":0,"winRate":null,"netPnlQuote":0.0,"avgPnlPct":0.0,)"
        R"("profitFactor":null,"maxDrawdownQuote":0.0,"todayPnlQuote":0.0})");
}

TEST_F(StoreStats, DrawdownProfitFactorAndWins) {
    auto s = aggregate(rows_of({{10, "tp"}, {-4, "sl"}, {-3, "sl"}, {2, "tpx"}}), 0);
    EXPECT_EQ(s.total_trades, 4u);
    EXPECT_EQ(s.wins, 1u);  // "tpx" is neither
    EXPECT_EQ(s.losses, 2u);
    EXPECT_DOUBLE_EQ(*s.win_rate, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(s.net_pnl_quote, 5);
    EXPECT_DOUBLE_EQ(s.avg_pnl_pct, 2.5);
    EXPECT_DOUBLE_EQ(*s.profit_factor, 12.0 / 7.0);
    EXPECT_DOUBLE_EQ(s.max_drawdown_quote, 7);

    auto losing = aggregate(rows_of({{-4, "sl"}, {-3, "horizon"}}), 0);
    EXPECT_EQ(losing.profit_factor, std::nullopt);
    EXPECT_DOUBLE_EQ(losing.max_drawdown_quote, 7);
    auto other = aggregate(rows_of({{0, "breakeven"}, {5, "horizon"}}), 0);
    EXPECT_EQ(other.win_rate, std::nullopt);
    EXPECT_EQ(other.profit_factor, std::nullopt);
}

TEST_F(StoreStats, NonFiniteFiguresAreWrittenAsNull) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    Json j = aggregate({{nan, 1, "tp", 1}}, 0);
    EXPECT_TRUE(j["netPnlQuote"].is_null());
    EXPECT_TRUE(j["todayPnlQuote"].is_null());
    EXPECT_EQ(j["wins"], 1);
}

TEST_F(StoreStats, TodayStartsAtUtcMidnight) {
    int64_t midnight = 20'000 * kDay;
    clock_.set_now(midnight + 5 * 3'600'000);
    auto at_midnight = sample_trade("a", static_cast<uint64_t>(midnight));
    at_midnight.pnl_quote = 3;
    auto before = sample_trade("b", static_cast<uint64_t>(midnight - 1));
    before.pnl_quote = 100;
    for (const auto& t : {at_midnight, before})
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    auto s = store_.stats_for(data(), false);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_DOUBLE_EQ(s->today_pnl_quote, 3);
    EXPECT_DOUBLE_EQ(s->net_pnl_quote, 103);
}

// The kill switch's figure, today's P&L of one book, is the statistics'
// "today" and is read from today's trades alone, through the close-time
// index, however long the history behind them.
TEST_F(StoreStats, TodaysPnlOfABookReadsOnlyTodaysTrades) {
    const int64_t midnight = 20'000 * kDay;
    clock_.set_now(midnight + 5 * 3'600'000);
    struct Row {
        int64_t closed_at;
        bool live;
        double pnl;
    };
    const Row rows[] = {
        {midnight - kDay, false, 100},  {midnight - 1, true, -50},
        {midnight, false, -7.25},       {midnight, true, 3.5},
        {midnight + 60'000, false, 2},  {midnight + 90'000, true, -12},
        {midnight + 90'000, true, 0.5},
    };
    int n = 0;
    for (const auto& r : rows) {
        auto t = sample_trade("t" + std::to_string(n++), static_cast<uint64_t>(r.closed_at));
        t.live = r.live;
        t.pnl_quote = r.pnl;
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    }
    struct Case {
        bool live;
        double today;
    };
    for (const auto& c : {Case{false, -5.25}, Case{true, -8}}) {
        SCOPED_TRACE(c.live ? "live" : "paper");
        auto today = store_.today_pnl(data(), c.live);
        ASSERT_TRUE(today.ok()) << today.error();
        EXPECT_EQ(*today, c.today);
        EXPECT_EQ(*today, store_.stats_for(data(), c.live)->today_pnl_quote);
    }
    auto plan = query_plan(store_, data(), trades::kClosedSinceSql);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_NE(plan->find("SEARCH trades USING INDEX idx_trades_closed_at (closed_at>?)"),
              std::string::npos)
        << *plan;
}

class StoreStatsViews : public StoreFixture {
  protected:
    void SetUp() override {
        // Paper: pine sl -5 at t=1000 (recalculated to tp +8 at t=4000), tradingview tp +10 at
        // t=2000. Live: tradingview sl -2 at t=3000.
        auto a = sample_trade("a", 1000);
        a.bot_kind = "pine";
        a.exit_reason = "sl";
        a.pnl_quote = -5;
        a.pnl_pct = -50;
        auto b = sample_trade("b", 2000);
        b.pnl_quote = 10;
        b.pnl_pct = 100;
        auto c = sample_trade("c", 3000);
        c.live = true;
        c.exit_reason = "sl";
        c.pnl_quote = -2;
        c.pnl_pct = -20;
        for (auto* t : {&a, &b, &c})
            ASSERT_TRUE(store_.settle_close(data(), *t, t->signal_id, t->bot_kind).ok());
        auto rows = store_.list_trades(data(), 10);
        ASSERT_TRUE(rows.ok());
        for (const auto& t : *rows)
            if (t.signal_id == "a") a_id_ = t.id;
        ASSERT_TRUE(
            store_.save_recalc(data(), a_id_, TradeRecalc{1, "tp", 4000, 80, 8, std::nullopt}, 9)
                .ok());
    }
    int64_t a_id_ = 0;
};

TEST_F(StoreStatsViews, StoredViewIgnoresRecalculations) {
    auto paper = store_.stats_for(data(), false);
    ASSERT_TRUE(paper.ok());
    EXPECT_EQ(paper->total_trades, 2u);
    EXPECT_EQ(paper->losses, 1u);
    EXPECT_DOUBLE_EQ(paper->net_pnl_quote, 5);
    auto live = store_.stats_for(data(), true);
    EXPECT_EQ(live->total_trades, 1u);
    EXPECT_DOUBLE_EQ(live->net_pnl_quote, -2);
}

TEST_F(StoreStatsViews, ShownViewLaysRecalculationsOver) {
    auto paper = store_.stats_shown(data(), false);
    ASSERT_TRUE(paper.ok());
    EXPECT_EQ(paper->wins, 2u);
    EXPECT_EQ(paper->losses, 0u);
    EXPECT_DOUBLE_EQ(paper->net_pnl_quote, 18);
    EXPECT_DOUBLE_EQ(paper->avg_pnl_pct, 90);

    // All trades in shown close order: +10 (2000), -2 (3000), +8 (4000).
    auto all = store_.stats_shown(data(), std::nullopt);
    EXPECT_EQ(all->total_trades, 3u);
    EXPECT_DOUBLE_EQ(all->max_drawdown_quote, 2);

    auto by_bot = store_.stats_by_bot(data(), std::nullopt);
    ASSERT_TRUE(by_bot.ok());
    ASSERT_EQ(by_bot->size(), 2u);
    EXPECT_EQ((*by_bot)[0].bot_kind, "pine");
    EXPECT_DOUBLE_EQ((*by_bot)[0].stats.net_pnl_quote, 8);
    EXPECT_EQ((*by_bot)[1].bot_kind, "tradingview");
    EXPECT_EQ((*by_bot)[1].stats.total_trades, 2u);
    EXPECT_TRUE(store_.stats_by_bot(data(), true)->size() == 1u);

    // A kept status afterwards takes the recalculated outcome away again.
    ASSERT_TRUE(store_.save_recalc_kept(data(), a_id_, "matches", 10).ok());
    EXPECT_DOUBLE_EQ(store_.stats_shown(data(), false)->net_pnl_quote, 5);
    auto listed = store_.list_trades(data(), 10);
    ASSERT_TRUE(listed.ok());
    for (const auto& t : *listed) EXPECT_EQ(t.recalc, std::nullopt);
}

// The shown view is kept in step with the trades as they close; after every
// kind of change its figures are those a store opened afresh on the same
// file reads from the table.
TEST_F(StoreStats, KeptFiguresMatchAFreshReadAfterEveryChange) {
    const int64_t midnight = 20'000 * kDay;
    clock_.set_now(midnight + 3'600'000);
    int n = 0;
    auto trade = [&](int64_t closed_at, double pnl, const char* reason, const char* kind,
                     bool live) {
        auto t = sample_trade("t" + std::to_string(n++), static_cast<uint64_t>(closed_at));
        t.pnl_quote = pnl;
        t.pnl_pct = pnl * 3;
        t.exit_reason = reason;
        t.bot_kind = kind;
        t.live = live;
        return t;
    };
    auto close = [&](const TradeRecord& t) {
        return store_.settle_close(data(), t, t.signal_id, t.bot_kind);
    };
    auto first_id = [&] { return store_.list_trades(data(), 1'000)->back().id; };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"nothing closed yet", [] {}},
        {"a paper close",
         [&] { ASSERT_TRUE(close(trade(midnight - kDay, -5, "sl", "pine", false)).ok()); }},
        {"a later live close",
         [&] { ASSERT_TRUE(close(trade(midnight - 10, 10, "tp", "tradingview", true)).ok()); }},
        {"a close today",
         [&] { ASSERT_TRUE(close(trade(midnight + 5, -4, "sl", "tradingview", false)).ok()); }},
        {"a close earlier than the last",
         [&] { ASSERT_TRUE(close(trade(midnight - 2 * kDay, -20, "sl", "pine", true)).ok()); }},
        {"a close at the last one's time",
         [&] { ASSERT_TRUE(close(trade(midnight + 5, 2, "tp", "pine", false)).ok()); }},
        {"a recalculated outcome",
         [&] {
             ASSERT_TRUE(store_
                             .save_recalc(data(), first_id(),
                                          TradeRecalc{1, "tp", static_cast<uint64_t>(midnight + 9),
                                                      30, 6, std::nullopt},
                                          1)
                             .ok());
         }},
        {"the outcome kept after all",
         [&] { ASSERT_TRUE(store_.save_recalc_kept(data(), first_id(), "matches", 2).ok()); }},
        {"a close in a book write",
         [&] {
             auto t = trade(midnight + 20, 1.5, "tp", "spot", true);
             ASSERT_TRUE(
                 store_.write_book(data(), {BookWrite{{t.signal_id, t.bot_kind, "{}", 1}, t}})
                     .ok());
         }},
        {"a close refused",
         [&] {
             EXPECT_FALSE(close(trade(midnight + 30, std::nan(""), "tp", "pine", false)).ok());
         }},
        {"a row written through another connection",
         [&] {
             exec(*raw(),
                  "INSERT INTO trades (signal_id, bot_kind, exchange_id, symbol, direction, entry, "
                  "exit, "
                  "leverage, capital, pnl_pct, pnl_quote, exit_reason, opened_at, closed_at, live, "
                  "sizing_mode, risk_capped, funding_missing) VALUES ('x', 'pine', 'binance', "
                  "'BTCUSDT', "
                  "'long', 1, 1, 1, 1, -9, -3, 'sl', 1, 1728000000100, 0, 'fixed', 0, 0)");
         }},
        {"the next day", [&] { clock_.set_now(midnight + kDay + 1); }},
        {"a close on the next day",
         [&] { ASSERT_TRUE(close(trade(midnight + kDay + 1, -1, "sl", "pine", true)).ok()); }},
        {"the clock back a day", [&] { clock_.set_now(midnight - 1); }},
    };
    // The figures as a read of the whole table gives them, on the store's
    // own connection.
    auto read = [&](std::optional<bool> live) {
        return store_.with_connection(data(), [&](Db& db) -> Result<std::pair<Json, Json>> {
            VORLO_ASSIGN_OR_RETURN(auto rows, recalc::shown_rows(db, live));
            const int64_t day = clock_.now_ms() / kDay * kDay;
            std::vector<StatsRow> all;
            std::map<std::string, std::vector<StatsRow>> kinds;
            for (const auto& r : rows) {
                all.push_back({r.pnl_quote, r.pnl_pct, r.exit_reason, r.closed_at});
                kinds[r.bot_kind].push_back(all.back());
            }
            Json by = Json::array();
            for (const auto& [kind, group] : kinds)
                by.push_back(BotStats{kind, aggregate(group, day)});
            return std::pair{Json(aggregate(all, day)), by};
        });
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        for (std::optional<bool> live :
             {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
            auto kept = store_.stats_shown(data(), live);
            auto kept_by = store_.stats_by_bot(data(), live);
            auto expected = read(live);
            ASSERT_TRUE(kept.ok() && kept_by.ok() && expected.ok());
            EXPECT_EQ(Json(*kept).dump(), expected->first.dump());
            EXPECT_EQ(Json(*kept_by).dump(), expected->second.dump());
        }
    }
    EXPECT_EQ(store_.stats_shown(data(), std::nullopt)->total_trades, 8u);
}

}  // namespace
}  // namespace vorlo::store::testing
