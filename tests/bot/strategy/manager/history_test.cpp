// The P&L read behind strategy_pnl, on cycles written straight into the
// strategy tables.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "bot/strategy/manager/env_fixture.h"
#include "fakes/page_hold.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;

namespace {

class StrategyHistory : public CommandsTest {
  protected:
    // A closed cycle: realized, fees and funding as given.
    void cycle(const std::string& bot, int seq, int64_t closed_at, const char* realized,
               double fees = 0, double funding = 0) {
        auto r = store.strategy(dir.path(), [&](store::Db& db) -> Status {
            auto st = db.prepare(
                "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
                "anchor_price, size_factor, realized_quote, fees_quote, funding_quote, "
                "pnl_pct_budget) VALUES (?1, ?2, ?3 - 1000, ?3, 'tp', 100, 1, " +
                std::string(realized) + ", ?4, ?5, 1.5)");
            if (!st) return Err{st.error()};
            st->bind(1, bot)
                .bind(2, int64_t(seq))
                .bind(3, closed_at)
                .bind(4, fees)
                .bind(5, funding);
            return st->run();
        });
        ASSERT_TRUE(r.ok()) << r.error();
    }
};

constexpr int64_t kDayStart = int64_t(kNoon - kNoon % 86'400'000);

}  // namespace

TEST_F(StrategyHistory, TotalsTodayAndTheRecentList) {
    auto empty = commands::strategy_pnl(*env, std::nullopt);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(Json(*empty).dump(),
              R"({"totals":{"cycles":0,"netQuote":0.0,"todayCycles":0,"todayQuote":0.0},)"
              R"("recent":[]})");

    const std::string a = create(), b = create();
    cycle(a, 1, kDayStart - 1, "10", 1, 0.5);        // 8.5, yesterday
    cycle(a, 2, kDayStart, "2");                     // today, at the day start
    cycle(b, 1, kDayStart + 5, "9e999");             // infinite: listed, not counted
    cycle("sb_ghostghost1", 1, kDayStart + 6, "4");  // no bot row: counted, not listed
    auto r = commands::strategy_pnl(*env, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->totals.cycles, 3u);
    EXPECT_DOUBLE_EQ(r->totals.net_quote, 14.5);
    EXPECT_EQ(r->totals.today_cycles, 2u);
    EXPECT_DOUBLE_EQ(r->totals.today_quote, 6);
    ASSERT_EQ(r->recent.size(), 3u);
    EXPECT_EQ(r->recent[0].bot_id, b);
    EXPECT_EQ(Json(r->recent[0])["pnlQuote"].dump(), "null");
    EXPECT_EQ(r->recent[1].seq, 2u);
    EXPECT_EQ(Json(r->recent[2]).dump(),
              R"({"botId":")" + a +
                  R"(","botName":"Bot","kind":"dca","market":"futures",)"
                  R"("symbol":"BTCUSDT","side":"long","seq":1,"openedAt":)" +
                  std::to_string(kDayStart - 1001) + R"(,"closedAt":)" +
                  std::to_string(kDayStart - 1) +
                  R"(,"exitReason":"tp","pnlQuote":8.5,"pnlPctBudget":1.5,"archived":false})");

    // An archived bot's cycles stay; a live-mirrored bot's go.
    ASSERT_TRUE(commands::strategy_archive(*env, a).ok());
    env->stored_live_ids = [&] { return std::optional<std::set<std::string>>({b}); };
    r = commands::strategy_pnl(*env, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->totals.cycles, 3u);
    ASSERT_EQ(r->recent.size(), 1u);
    EXPECT_EQ(r->recent[0].seq, 2u);
    EXPECT_TRUE(r->recent[0].archived);
}

TEST_F(StrategyHistory, LimitCountsKeptRowsAndTiesGoByHigherSeq) {
    const std::string a = create(), live = create();
    for (int s = 1; s <= 4; ++s) cycle(a, s, kDayStart + 100, "1");
    cycle(live, 1, kDayStart + 200, "1");
    env->stored_live_ids = [&] { return std::optional<std::set<std::string>>({live}); };
    auto r = commands::strategy_pnl(*env, 3);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->recent.size(), 3u);
    EXPECT_EQ(r->recent[0].seq, 4u);
    EXPECT_EQ(r->recent[2].seq, 2u);
    EXPECT_EQ(r->totals.cycles, 4u);
    EXPECT_TRUE(commands::strategy_pnl(*env, 0)->recent.empty());
}

TEST_F(StrategyHistory, CyclesFillsOrdersEquityAndTails) {
    const std::string a = create(), b = create();
    cycle(a, 1, kDayStart + 10, "1");
    cycle(a, 2, kDayStart + 20, "1");
    auto sql = [&](const std::string& text) {
        ASSERT_TRUE(
            store.strategy(dir.path(), [&](store::Db& db) { return db.exec(text.c_str()); }).ok())
            << text;
    };
    // An open cycle, opened an hour ago, and a liquidated one.
    sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, anchor_price, size_factor, "
        "max_adverse_pct) VALUES ('" +
        a + "', 3, " + std::to_string(kNoon - 3'600'000) + ", 100, 1, -4.5)");
    sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
        "anchor_price, size_factor) VALUES ('" +
        b + "', 1, 0, 1800000, 'liq', 100, 1)");
    for (int i = 0; i < 3; ++i)
        sql("INSERT INTO strategy_fills (bot_id, seq, client_id, ts, price, qty, liquidity, "
            "fee_quote, realized_quote, kind) VALUES ('" +
            a + "', 1, 'c" + std::to_string(i) + "', 5, 100, " + (i == 1 ? "-" : "") +
            "100, 'maker', 0, 0, 'fill')");
    sql("INSERT INTO strategy_equity (bot_id, ts, equity_quote, margin_quote, reserved_quote) "
        "VALUES ('" +
        a + "', 7, 1000, 1, 2), ('" + a + "', 9, 1001, 1, 2)");

    auto cycles = commands::strategy_cycles(*env, a, std::nullopt);
    ASSERT_TRUE(cycles.ok()) << cycles.error();
    ASSERT_EQ(cycles->size(), 3u);
    EXPECT_EQ((*cycles)[0].seq, 3u);  // newest opening first
    EXPECT_EQ(Json((*cycles)[0])["closedAt"], nullptr);
    EXPECT_EQ(commands::strategy_cycles(*env, a, 0)->size(), 0u);
    EXPECT_EQ(commands::strategy_cycles(*env, "sb_nobodynobod", 5)->size(), 0u);

    auto fills = commands::strategy_fills(*env, a, 2);
    ASSERT_TRUE(fills.ok());
    ASSERT_EQ(fills->size(), 2u);
    EXPECT_EQ((*fills)[0].client_id, "c2");  // same time: the later-inserted first
    auto eq = commands::strategy_equity(*env, a, 8);
    ASSERT_EQ(eq->size(), 1u);
    EXPECT_EQ(Json((*eq)[0]).dump(), R"({"ts":9,"equity":1001.0,"margin":1.0,"reserved":2.0})");
    EXPECT_TRUE(commands::strategy_orders(*env, a)->empty());

    auto tails = commands::strategy_tails(*env);
    ASSERT_TRUE(tails.ok()) << tails.error();
    ASSERT_EQ(tails->size(), 2u);
    const auto& ta = (*tails)[0].bot_id == a ? (*tails)[0] : (*tails)[1];
    const auto& tb = (*tails)[0].bot_id == a ? (*tails)[1] : (*tails)[0];
    EXPECT_EQ(ta.worst_adverse_pct, -4.5);
    EXPECT_EQ(ta.open_since, int64_t(kNoon - 3'600'000));
    EXPECT_EQ(ta.longest_cycle_ms, 3'600'000);
    EXPECT_DOUBLE_EQ(ta.live_cost_gap_quote, 30'000 * 0.0005);  // futures
    EXPECT_DOUBLE_EQ(ta.total_at_live_costs_quote, -15);
    EXPECT_EQ(tb.liquidations, 1u);
    EXPECT_EQ(tb.longest_cycle_ms, 1'800'000);
    EXPECT_EQ(tb.open_since, std::nullopt);
    EXPECT_EQ(Json(tb).begin().key(), "botId");
}

TEST_F(StrategyHistory, CsvExportOfCyclesAndFills) {
    auto empty = commands::strategy_export_csv(*env);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(Json(*empty).begin().key(), "cyclesPath");
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(empty->fills_path),
              "bot_id,seq,client_id,ts,price,qty,liquidity,fee_quote,realized_quote,kind,paper\n");

    const std::string a = create();
    cycle(a, 1, 5000, "10", 0.1);
    ASSERT_TRUE(store
                    .strategy(dir.path(),
                              [&](store::Db& db) {
                                  return db.exec(
                                      ("INSERT INTO strategy_cycles (bot_id, seq, opened_at, "
                                       "anchor_price, size_factor, funding_unknown) VALUES ('" +
                                       a +
                                       "', 2, 6000, 65000, 1, 1);"
                                       "INSERT INTO strategy_fills (bot_id, seq, client_id, "
                                       "ts, price, qty, liquidity, fee_quote, realized_quote, "
                                       "kind) VALUES ('" +
                                       a +
                                       "', 2, '=b', 7, 65000, 0.00000015, 'maker', 0.1, 0, "
                                       "'fill'), ('" +
                                       a + "', 2, 'a', 7, 1, 1, 'taker', 0, 0, 'fill');")
                                          .c_str());
                              })
                    .ok());
    auto paths = commands::strategy_export_csv(*env);
    ASSERT_TRUE(paths.ok()) << paths.error();
    const std::string cycles = read(paths->cycles_path);
    EXPECT_EQ(cycles.substr(cycles.find('\n') + 1),
              a + ",2,6000,,,65000,1,,,,,0,0,0,,,true,1\n" + a +
                  ",1,4000,5000,tp,100,1,,,,,10,0.1,0,1.5,,false,1\n");
    const std::string fills = read(paths->fills_path);
    EXPECT_EQ(
        fills.substr(fills.find('\n') + 1),
        a + ",2,'=b,7,65000,0.00000015,maker,0.1,0,fill,1\n" + a + ",2,a,7,1,1,taker,0,0,fill,1\n");
}

TEST_F(StrategyHistory, StatsOverClosedCyclesInScope) {
    EXPECT_EQ(commands::strategy_stats(*env, "Bot", std::nullopt).error(), "scopeInvalid");
    EXPECT_EQ(commands::strategy_stats(*env, "", std::nullopt).error(), "scopeInvalid");
    EXPECT_EQ(commands::strategy_stats(*env, "bot", std::nullopt).error(), "botUnknown");
    auto none = commands::strategy_stats(*env, "all", std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(Json(*none).dump(),
              R"({"bots":0,"cycles":0,"winRate":null,"meanCycleReturnPct":null,)"
              R"("medianCycleReturnPct":null,"returnPerDayOfCapitalPct":null,"totalPnlQuote":0.0,)"
              R"("totalPnlPct":0.0,"maxDrawdownPct":0.0,"exits":{},"feesPctOfBudget":0.0,)"
              R"("fundingPctOfBudget":0.0,"safetyOrdersFilledMean":null,)"
              R"("gridClosingFillsPerCycle":null,"utilisationInPosition":0.0,)"
              R"("utilisationCommitted":0.0})");

    const std::string a = create(), b = create();
    auto bot = *manager->bot(a);
    bot.max_dd_quote = -50;
    bot.util = {1000, 2000, 1440};  // one day of bars
    manager->put_bot(bot);
    cycle(a, 1, 5000, "12");  // the stored 1.5 % of budget gives each cycle's return
    cycle(a, 2, 6000, "-3");  // not a win
    cycle(b, 1, 7000, "30", 0, 0);
    auto one = commands::strategy_stats(*env, "bot", a);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->cycles, 2u);
    EXPECT_EQ(*one->win_rate, 0.5);
    EXPECT_DOUBLE_EQ(*one->mean_cycle_return_pct, 1.5);
    EXPECT_DOUBLE_EQ(*one->median_cycle_return_pct, 1.5);
    EXPECT_DOUBLE_EQ(*one->return_per_day_of_capital_pct, 0.9);  // 9 on 1000 for a day
    EXPECT_EQ(one->max_drawdown_pct, -5);
    EXPECT_EQ(one->exits.at("tp"), 2u);
    EXPECT_DOUBLE_EQ(one->utilisation_committed, 2000.0 / (1440 * 1000));
    auto all = commands::strategy_stats(*env, "all", a);  // the id is ignored
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->bots, 2u);
    EXPECT_EQ(all->cycles, 3u);
    EXPECT_DOUBLE_EQ(all->total_pnl_quote, 39);
}

// The export, the statistics, the P&L and the tails read every cycle and
// every fill on the store's reading connection, a page at a time: a tick's
// write and a signal position's go through while one is held between two
// pages, and it answers what a read after them gives.
TEST_F(StrategyHistory, LongReadsLetTheWritesThrough) {
    const std::string a = create(), b = create();
    auto sql = [&](const std::string& text) {
        auto st = store.strategy(dir.path(), [&](store::Db& db) { return db.exec(text.c_str()); });
        EXPECT_TRUE(st.ok()) << st.error();
    };
    sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
        "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
        "anchor_price, size_factor, realized_quote, fees_quote, pnl_pct_budget) SELECT "
        "CASE WHEN i % 2 THEN '" +
        a + "' ELSE '" + b +
        "' END, i / 2 + 1, i / 2 * 60000, i / 2 * 60000 + 1000, 'tp', 100, 1, "
        "(i % 13 - 6) * 0.37, 0.011, 0.3 + i % 5 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
        "INSERT INTO strategy_fills (client_id, bot_id, seq, ts, price, qty, liquidity, "
        "fee_quote, realized_quote, kind) SELECT 'c' || i, '" +
        a + "', i / 2 + 1, i * 37 % 101, 100, 0.5, 'maker', 0.01, 0, 'fill' FROM n;");
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto exported = [&]() -> std::string {
        auto paths = commands::strategy_export_csv(*env);
        if (!paths) return paths.error();
        return read(paths->cycles_path) + read(paths->fills_path);
    };
    const auto stats = [&](const char* scope) {
        return [this, scope, a]() -> std::string {
            auto r = commands::strategy_stats(*env, scope, a);
            return r ? Json(*r).dump() : r.error();
        };
    };
    struct Read {
        const char* what;
        std::function<std::string()> run;
    };
    const Read reads[] = {
        {"export", exported},
        {"statistics of every bot", stats("all")},
        {"statistics of one bot", stats("bot")},
        {"P&L",
         [&]() -> std::string {
             auto r = commands::strategy_pnl(*env, 500);
             return r ? Json(*r).dump() : r.error();
         }},
        {"tails",
         [&]() -> std::string {
             auto r = commands::strategy_tails(*env);
             if (!r) return r.error();
             std::string out;
             for (const auto& t : *r) out += Json(t).dump();
             return out;
         }},
    };
    uint32_t seq = 10'000;
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        std::string answer;
        fakes::while_held(
            store, [&] { answer = r.run(); },
            [&] {
                ++seq;
                sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
                    "anchor_price, size_factor, realized_quote) VALUES ('" +
                    a + "', " + std::to_string(seq) + ", 1, 2, 'sl', 100, 1, -1);" +
                    "INSERT INTO strategy_fills (client_id, bot_id, seq, ts, price, qty, "
                    "liquidity, fee_quote, realized_quote, kind) VALUES ('late', '" +
                    a + "', " + std::to_string(seq) + ", 3, 100, 1, 'taker', 0.1, 0, 'fill')");
                EXPECT_TRUE(store.upsert_position(dir.path(), "sig", "pine", "{}", 1).ok());
            });
        EXPECT_EQ(answer, r.run());
    }
}
