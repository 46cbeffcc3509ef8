// The strategy tables: the tick write and bot save, the cursor, equity
// thinning and the start-up restore reads, on a store in a temporary folder.
#include "bot/strategy/store/strategy.h"

#include "bot/strategy/store/strategy_csv.h"
#include "bot/strategy/store/strategy_history.h"
#include "bot/strategy/store/strategy_pnl.h"

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "bot/strategy/bot_fixtures.h"
#include "fakes/temp_dir.h"
#include "fixture.h"
#include "platform/text.h"
#include "store/store.h"

namespace vorlo::store {
namespace {

namespace st = store::strategy;
namespace bt = bot::strategy::testing;
using bot::strategy::model::Fill;
using bot::strategy::model::SimOrder;
using testing::exec;
using testing::scalar;

class StrategyStore : public ::testing::Test {
  protected:
    fakes::TempDir dir;
    StoreManager store{system_clock(), ModuleMigrations{.strategy = st::migrate}};

    template <class F>
    auto run(F&& f) {
        return store.strategy(dir.path(), std::forward<F>(f));
    }
    Status persist(const st::TickWrite& w, int64_t now = 5000) {
        return run([&](Db& db) { return st::persist(db, w, now); });
    }
    st::Restored restore() {
        auto r = run([](Db& db) { return st::load_restore(db); });
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? std::move(*r) : st::Restored{};
    }
    int64_t count(const std::string& sql) {
        return run([&](Db& db) -> Result<int64_t> { return scalar(db, sql); }).value_or(-1);
    }
    void sql(const char* text) {
        (void)run([&](Db& db) -> Status {
            exec(db, text);
            return {};
        });
    }
};

Fill fill(const char* id, uint64_t ts, double qty) {
    Fill f;
    f.client_id = *bot::strategy::model::ClientId::from(id);
    f.ts = ts;
    f.price = 100;
    f.qty = qty;
    return f;
}

TEST_F(StrategyStore, EmptyStoreRestoresNothing) {
    auto r = restore();
    EXPECT_TRUE(r.bots.empty() && r.open_cycles.empty() && r.venues.empty() && r.feeds.empty());
    EXPECT_TRUE(r.unreadable.bots.empty() && r.unreadable.cycles.empty() && r.runtime_ids.empty());
}

TEST_F(StrategyStore, TickWriteRoundTripsBotCycleOrdersFillsAndSamples) {
    auto bot = bt::dca_bot();
    bot.run_state = bot::strategy::model::BotRunState::InCycle;
    bot.next_decision_ms = 77;
    auto c = bt::open_cycle(bot, bt::bar(0, 100, 100, 100, 100));
    auto orders = c.open_orders();
    ASSERT_FALSE(orders.empty());
    st::TickWrite w{.cycles = {&c}, .bot = &bot};
    for (auto o : orders) {
        o.state = bot::strategy::model::OrderState::Open;
        w.orders.emplace_back(1, o);
    }
    w.fills = {{1, fill("oeaaaaaaaa-1-base", 10, 2)}};
    w.equity = {{.ts = 60, .equity_quote = 1000}, {.ts = 60, .equity_quote = 999}};
    ASSERT_TRUE(persist(w).ok());

    auto r = restore();
    ASSERT_EQ(r.bots.size(), 1u);
    EXPECT_EQ(r.bots[0].next_decision_ms, 77u);
    EXPECT_EQ(r.bots[0].run_state, bot::strategy::model::BotRunState::InCycle);
    ASSERT_EQ(r.open_cycles.size(), 1u);
    EXPECT_EQ(r.open_cycles[0], c);
    ASSERT_EQ(r.venues.size(), 1u);
    EXPECT_EQ(r.venues[0].second.book().size(), orders.size());
    EXPECT_TRUE(r.runtime_ids.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_fills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_equity"), 1);
    EXPECT_EQ(count("SELECT CAST(equity_quote AS INTEGER) FROM strategy_equity"), 999);

    // The cycle closes: state cleared, close time and net percent set; the
    // row keeps its first anchor; an order keeps its creation time.
    c.core.close(bot::strategy::model::ExitReason::Tp);
    c.core.now_ms = 900;
    c.core.cash = 12.5;
    c.core.anchor_price = 1;
    auto done = w.orders[0].second;
    done.state = bot::strategy::model::OrderState::Filled;
    st::TickWrite w2{.cycles = {&c}, .orders = {{1, done}}, .bot = &bot};
    ASSERT_TRUE(persist(w2, 9000).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_cycles WHERE state_json IS NULL AND closed_at "
                    "= 900 AND pnl_pct_budget = 1.25 AND anchor_price = 100"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_orders WHERE state = 'filled' AND created_at "
                    "= 5000 AND updated_at = 9000"),
              1);
    EXPECT_TRUE(restore().open_cycles.empty());
}

TEST_F(StrategyStore, FailedTickWriteLeavesNothing) {
    auto bot = bt::dca_bot();
    ASSERT_TRUE(run([&](Db& db) { return st::save_bot(db, bot, 1); }).ok());
    sql("DROP TABLE strategy_equity");
    bot.realized_quote = 50;
    auto c = bt::open_cycle(bot, bt::bar(0, 100, 100, 100, 100));
    st::TickWrite w{.cycles = {&c},
                    .fills = {{1, fill("oeaaaaaaaa-1-base", 10, 2)}},
                    .equity = {{.ts = 60}},
                    .bot = &bot};
    auto r = persist(w);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("strategy_equity"), std::string::npos) << r.error();
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_fills"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_cycles"), 0);
    EXPECT_EQ(count("SELECT CAST(realized_quote AS INTEGER) FROM strategy_bots"), 0);
}

TEST_F(StrategyStore, SaveBotKeepsKindExchangeAndCreation) {
    auto bot = bt::dca_bot();
    ASSERT_TRUE(run([&](Db& db) { return st::save_bot(db, bot, 1); }).ok());
    bot.config.exchange_id = "bybit";
    bot.config.name = "renamed";
    bot.created_at = 99;
    ASSERT_TRUE(run([&](Db& db) { return st::save_bot(db, bot, 2); }).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_bots WHERE exchange_id = 'binance' AND kind = "
                    "'dca' AND created_at = 1 AND updated_at = 2 AND name = 'renamed'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_bots WHERE runtime_json LIKE "
                    "'%\"stopPause\":null,\"pausesAfterStop\":true}'"),
              1);
}

TEST_F(StrategyStore, UnreadableRowsAreSkippedDefaultedAndReported) {
    auto a = bt::dca_bot("sb_aaaaaaaaaaaa", 1);
    auto b = bt::dca_bot("sb_bbbbbbbbbbbb", 2);
    auto z = bt::dca_bot("sb_zzzzzzzzzzzz", 3);
    z.archived_at = 5;
    for (const auto* x : {&a, &b, &z})
        ASSERT_TRUE(run([&](Db& db) { return st::save_bot(db, *x, 1); }).ok());
    auto c = bt::open_cycle(b, bt::bar(0, 100, 100, 100, 100));
    ASSERT_TRUE(persist(st::TickWrite{.cycles = {&c}, .bot = &b}).ok());
    sql("UPDATE strategy_bots SET config_json = 'not json' WHERE id = 'sb_aaaaaaaaaaaa'");
    sql("UPDATE strategy_bots SET runtime_json = '{}', run_state = 'running', dead_reason = "
        "'boom' WHERE id = 'sb_bbbbbbbbbbbb'");
    sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, anchor_price, size_factor) VALUES "
        "('sb_bbbbbbbbbbbb', 7, 1, 1, 1), ('sb_zzzzzzzzzzzz', 1, 1, 1, 1)");
    sql("INSERT INTO strategy_orders (client_id, bot_id, seq, role, side, type, price, qty, "
        "state, created_at, updated_at) VALUES ('x1', 'sb_bbbbbbbbbbbb', 1, 'nope', 'buy', "
        "'limit', 1, 1, 'open', 1, 1), ('x2', 'sb_bbbbbbbbbbbb', 1, 'so1', 'buy', 'limit', NULL, "
        "1, 'open', 1, 1), ('x3', 'sb_bbbbbbbbbbbb', 1, 'so2', 'buy', 'limit', 1, 1, 'filled', "
        "1, 1)");
    ASSERT_TRUE(run([&](Db& db) {
                    return st::set_cursor(db, "binance", "futures", "BTCUSDT", 120, 101.5);
                }).ok());

    auto r = restore();
    ASSERT_EQ(r.bots.size(), 1u);
    const auto& rb = r.bots[0];
    EXPECT_EQ(rb.id, "sb_bbbbbbbbbbbb");
    EXPECT_EQ(rb.run_state, bot::strategy::model::BotRunState::Stopped);
    EXPECT_FALSE(rb.dead_reason);
    EXPECT_EQ(r.unreadable.bots, std::vector<std::string>{"sb_aaaaaaaaaaaa"});
    using Pair = std::pair<std::string, uint32_t>;
    EXPECT_EQ(r.unreadable.cycles, std::vector<Pair>{Pair("sb_bbbbbbbbbbbb", 7)});
    EXPECT_EQ(r.runtime_ids, std::vector<std::string>{"sb_bbbbbbbbbbbb"});
    EXPECT_EQ(r.open_cycles.size(), 1u);
    ASSERT_EQ(r.venues.size(), 1u);
    const auto& book = r.venues[0].second.book();
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.begin()->first, "x2");
    EXPECT_EQ(book.begin()->second.price, 0);
    ASSERT_EQ(r.feeds.size(), 1u);
    EXPECT_EQ(r.feeds[0].second.last_close_ms, 120u);
    EXPECT_EQ(r.feeds[0].second.mark, 101.5);
}

TEST_F(StrategyStore, NullInRequiredColumnFailsTheWholeRestore) {
    auto a = bt::dca_bot();
    ASSERT_TRUE(run([&](Db& db) { return st::save_bot(db, a, 1); }).ok());
    sql("CREATE TABLE t AS SELECT * FROM strategy_bots");
    sql("DROP TABLE strategy_bots");
    sql("CREATE TABLE strategy_bots AS SELECT * FROM t");
    sql("UPDATE strategy_bots SET cycles_done = NULL");
    auto r = run([](Db& db) { return st::load_restore(db); });
    EXPECT_FALSE(r.ok());
}

TEST_F(StrategyStore, CompactionKeepsNewestSamplePerHourBeforeCutoff) {
    auto bot = bt::dca_bot();
    const int64_t h = 3'600'000, base = 1000 * h;
    st::TickWrite w{.bot = &bot};
    for (int64_t ts :
         {base + 5 * 60'000, base + 55 * 60'000, base + h + 1, base + 2 * h + 1, base + 2 * h + 2})
        w.equity.push_back({.ts = static_cast<uint64_t>(ts)});
    ASSERT_TRUE(persist(w).ok());
    auto n = run([&](Db& db) { return st::compact_equity(db, base + 2 * h); });
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_equity"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM strategy_equity WHERE ts = " +
                    std::to_string(base + 5 * 60'000)),
              0);
}

TEST_F(StrategyStore, RuntimeReaderDefaultsAndRefusesRepeats) {
    auto rt = st::read_runtime_text(R"({"chainCycles":3,"other":1})");
    ASSERT_TRUE(rt.ok());
    EXPECT_EQ(rt->chain_cycles, 3u);
    EXPECT_FALSE(rt->pauses_after_stop);
    EXPECT_FALSE(st::read_runtime_text(R"({"chainCycles":3,"chainCycles":4})").ok());
    EXPECT_EQ(st::runtime_text(st::Runtime{}),
              R"({"nextDecisionMs":0,"chainCycles":0,"startTriggered":false,)"
              R"("util":{"marginBars":0.0,"commitBars":0.0,"bars":0.0},"maxDdQuote":0.0,)"
              R"("stopPause":null,"pausesAfterStop":true})");
}

TEST_F(StrategyStore, CsvExportOfCyclesAndFills) {
    auto empty = run([](Db& db) { return st::export_csv(db); });
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->first,
              "bot_id,seq,opened_at,closed_at,exit_reason,anchor_price,size_factor,avg_entry,"
              "max_notional,so_filled,grid_closing_fills,realized_quote,fees_quote,funding_quote,"
              "pnl_pct_budget,max_adverse_pct,funding_unknown,paper\n");
    EXPECT_EQ(empty->second,
              "bot_id,seq,client_id,ts,price,qty,liquidity,fee_quote,realized_quote,kind,paper\n");

    sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, anchor_price, size_factor, "
        "avg_entry, so_filled, realized_quote, fees_quote, funding_quote, max_adverse_pct, "
        "funding_unknown) VALUES ('sb_a', 2, 50, 65000, 1, 64000.5, 3, 12.5, 0.1, 0, -1.25, 1)");
    sql("INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
        "anchor_price, size_factor, grid_closing_fills, pnl_pct_budget) VALUES ('sb_a', 1, 10, "
        "40, 'tp', 100, 0.5, 7, 1.5)");
    sql("INSERT INTO strategy_fills (client_id, bot_id, seq, ts, price, qty, liquidity, "
        "fee_quote, realized_quote, kind) VALUES ('oea-1-base', 'sb_a', 1, 20, 65000, "
        "0.00000015, 'maker', 0.1, 0, 'fill'), ('=x,y', 'sb_a', 1, 20, 1, -2, 'taker', 0, 0, "
        "'fill'), ('first', 'sb_a', 1, 5, 1, 1, 'taker', 0, 0, 'funding')");
    auto csv = run([](Db& db) { return st::export_csv(db); });
    ASSERT_TRUE(csv.ok()) << csv.error();
    const auto& cycles = csv->first;
    EXPECT_NE(cycles.find("\nsb_a,2,50,,,65000,1,64000.5,,3,,12.5,0.1,0,,-1.25,true,1\n"
                          "sb_a,1,10,40,tp,100,0.5,,,,7,0,0,0,1.5,,false,1\n"),
              std::string::npos)
        << cycles;
    EXPECT_NE(csv->second.find("\nsb_a,1,first,5,1,1,taker,0,0,funding,1\n"
                               "sb_a,1,oea-1-base,20,65000,0.00000015,maker,0.1,0,fill,1\n"
                               "sb_a,1,\"'=x,y\",20,1,-2,taker,0,0,fill,1\n"),
              std::string::npos)
        << csv->second;
}

// What a read of every cycle or fill gives when it reads a page at a time,
// and what one read of the table gave.
struct PagedRead {
    const char* what;
    std::function<Result<std::string>(Db&, const trades::Between&)> paged;
    std::function<Result<std::string>(Db&)> one_read;
};

// Steps through the rows of one statement, handing each to `row`.
Status each_row(Db& db, const std::string& sql, const std::function<Status(const Stmt&)>& row) {
    VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(sql));
    for (;;) {
        VORLO_ASSIGN_OR_RETURN(bool more, st.step());
        if (!more) return {};
        VORLO_TRY(row(st));
    }
}

std::string tails_text(const std::vector<st::BotTailRow>& rows) {
    std::string out;
    for (const auto& r : rows)
        out += r.bot_id + "," + num_text(r.worst_adverse_pct) + "," +
               std::to_string(r.liquidations) + "," + std::to_string(r.longest_cycle_ms) + "," +
               (r.open_since ? std::to_string(*r.open_since) : "-") + "," +
               num_text(r.maker_notional) + "\n";
    return out;
}

// Every read of every cycle or fill, a page at a time on the reading
// connection, gives the rows and figures of one read of the table: cycles of
// one opening (or close) time and seq on several bots in the order stored,
// fills of one time likewise, sums added up in the same order.
TEST_F(StrategyStore, PagedReadsGiveWhatOneReadGave) {
    // Five bots with more than a page of cycles each, each seq stored on all
    // of them one after another in an order that is not the bots' ids', at
    // four opening times and three close times; fills at times that come
    // back to the same ones.
    sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
        "INSERT INTO strategy_bots (id, kind, name, exchange_id, market, symbol, side, "
        "config_json, run_state, budget, peak_equity, created_at, updated_at) SELECT "
        "'sb_' || char(97 + i), 'dca', 'Bot', 'binance', 'futures', 'BTCUSDT', 'long', '{}', "
        "'idle', 1000, 1000, 0, 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) "
        "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
        "anchor_price, size_factor, realized_quote, fees_quote, funding_quote, "
        "max_adverse_pct) SELECT 'sb_' || char(97 + i * 3 % 5), i / 5 + 1, (i / 5) % 4 * 10, "
        "CASE WHEN i % 7 THEN 100 + i % 3 * 50 END, CASE WHEN i % 9 THEN 'tp' ELSE 'liq' END, "
        "100, 1, i * 0.1, 0.013, i % 4 * 0.007, CASE WHEN i % 4 THEN -(i % 11) * 0.25 END "
        "FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2599) "
        "INSERT INTO strategy_fills (client_id, bot_id, seq, ts, price, qty, liquidity, "
        "fee_quote, realized_quote, kind) SELECT 'c' || i, 'sb_' || char(97 + i % 5), 1, "
        "i * 37 % 101, 100 + i % 17 * 0.37, (i % 5 - 2) * 0.3, CASE WHEN i % 3 THEN 'maker' "
        "ELSE 'taker' END, 0, 0, CASE WHEN i % 11 THEN 'fill' ELSE 'funding' END FROM n;");
    const std::set<std::string> excluded{"sb_b"};
    const auto json = [](const auto& v) { return Json(v).dump(); };
    // The client ids of the fills' lines.
    const auto clients = [](const std::string& csv) {
        std::string ids;
        for (size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
            const size_t from = csv.find(',', csv.find(',', at) + 1) + 1;
            ids += csv.substr(from, csv.find(',', from) - from) + "\n";
        }
        return ids;
    };
    const PagedRead reads[] = {
        {"every cycle",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto rows, st::every_cycle(db, std::nullopt, b));
             return json(rows);
         },
         [&](Db& db) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto rows, st::list_cycles(db, std::nullopt, UINT32_MAX));
             return json(rows);
         }},
        {"every cycle of a bot",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto rows, st::every_cycle(db, std::string("sb_c"), b));
             return json(rows);
         },
         [&](Db& db) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto rows,
                                    st::list_cycles(db, std::string("sb_c"), UINT32_MAX));
             return json(rows);
         }},
        {"the fills' export",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto csv, st::export_csv(db, b));
             return clients(csv.second);
         },
         [&](Db& db) -> Result<std::string> {
             std::string ids;
             VORLO_TRY(each_row(db, "SELECT client_id FROM strategy_fills ORDER BY ts, id",
                                [&](const Stmt& row) -> Status {
                                    std::string id;
                                    VORLO_TRY(row.read(0, id));
                                    ids += id + "\n";
                                    return {};
                                }));
             return ids;
         }},
        {"P&L totals",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto pnl, st::pnl(db, 150, excluded, 0, b));
             return json(pnl.totals);
         },
         [&](Db& db) -> Result<std::string> {
             st::StrategyPnlTotals t;
             VORLO_TRY(each_row(
                 db,
                 "SELECT COUNT(*), SUM(realized_quote - fees_quote - funding_quote), "
                 "SUM(closed_at >= 150), SUM(CASE WHEN closed_at >= 150 THEN realized_quote - "
                 "fees_quote - funding_quote END) FROM strategy_cycles WHERE closed_at IS NOT "
                 "NULL AND bot_id <> 'sb_b'",
                 [&](const Stmt& row) -> Status {
                     VORLO_TRY(row.read(0, t.cycles));
                     VORLO_TRY(row.read(1, t.net_quote));
                     VORLO_TRY(row.read(2, t.today_cycles));
                     return row.read(3, t.today_quote);
                 }));
             return json(t);
         }},
        {"recent closes",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto pnl, st::pnl(db, 150, excluded, 1500, b));
             return json(pnl.recent);
         },
         [&](Db& db) -> Result<std::string> {
             std::vector<st::ClosedCycleRow> rows;
             VORLO_TRY(each_row(
                 db,
                 "SELECT c.bot_id, b.name, b.kind, b.market, b.symbol, b.side, c.seq, "
                 "c.opened_at, c.closed_at, c.exit_reason, c.realized_quote - c.fees_quote - "
                 "c.funding_quote, c.pnl_pct_budget, b.archived_at IS NOT NULL FROM "
                 "strategy_cycles c JOIN strategy_bots b ON b.id = c.bot_id WHERE c.closed_at IS "
                 "NOT NULL ORDER BY c.closed_at DESC, c.seq DESC",
                 [&](const Stmt& row) -> Status {
                     st::ClosedCycleRow r;
                     VORLO_TRY(row.read(0, r.bot_id));
                     if (excluded.contains(r.bot_id) || rows.size() == 1500) return {};
                     VORLO_TRY(row.read(1, r.bot_name));
                     VORLO_TRY(row.read(2, r.kind));
                     VORLO_TRY(row.read(3, r.market));
                     VORLO_TRY(row.read(4, r.symbol));
                     VORLO_TRY(row.read(5, r.side));
                     VORLO_TRY(row.read(6, r.seq));
                     VORLO_TRY(row.read(7, r.opened_at));
                     VORLO_TRY(row.read(8, r.closed_at));
                     VORLO_TRY(row.read(9, r.exit_reason));
                     VORLO_TRY(row.read(10, r.pnl_quote));
                     VORLO_TRY(row.read(11, r.pnl_pct_budget));
                     VORLO_TRY(row.read(12, r.archived));
                     rows.push_back(std::move(r));
                     return {};
                 }));
             return json(rows);
         }},
        {"tails",
         [&](Db& db, const trades::Between& b) -> Result<std::string> {
             VORLO_ASSIGN_OR_RETURN(auto rows, st::bot_tails(db, b));
             return tails_text(rows);
         },
         [&](Db& db) -> Result<std::string> {
             std::map<std::string, st::BotTailRow> by_bot;
             VORLO_TRY(each_row(
                 db,
                 "SELECT bot_id, MIN(COALESCE(max_adverse_pct, 0)), SUM(exit_reason = 'liq'), "
                 "MAX(closed_at - opened_at), MAX(CASE WHEN closed_at IS NULL THEN opened_at "
                 "END) FROM strategy_cycles GROUP BY bot_id",
                 [&](const Stmt& row) -> Status {
                     st::BotTailRow r;
                     VORLO_TRY(row.read(0, r.bot_id));
                     VORLO_TRY(row.read(1, r.worst_adverse_pct));
                     VORLO_TRY(row.read(2, r.liquidations));
                     VORLO_TRY(row.read(3, r.longest_cycle_ms));
                     VORLO_TRY(row.read(4, r.open_since));
                     r.worst_adverse_pct = std::min(r.worst_adverse_pct, 0.0);
                     by_bot[r.bot_id] = r;
                     return {};
                 }));
             VORLO_TRY(each_row(db,
                                "SELECT bot_id, SUM(ABS(qty * price)) FROM strategy_fills WHERE "
                                "kind = 'fill' AND liquidity = 'maker' GROUP BY bot_id",
                                [&](const Stmt& row) -> Status {
                                    std::string id;
                                    VORLO_TRY(row.read(0, id));
                                    return row.read(1, by_bot[id].maker_notional);
                                }));
             std::vector<st::BotTailRow> rows;
             for (auto& [id, r] : by_bot) rows.push_back(r);
             return tails_text(rows);
         }},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        auto one = run([&](Db& db) { return read.one_read(db); });
        ASSERT_TRUE(one.ok()) << one.error();
        int pages = 0;
        store.set_between_pages([&] { ++pages; });
        auto paged = store.reading_pages(
            dir.path(), [&](Db& db, const trades::Between& b) { return read.paged(db, b); });
        store.set_between_pages({});
        ASSERT_TRUE(paged.ok()) << paged.error();
        EXPECT_GT(pages, 0) << "read in one page";
        EXPECT_TRUE(*paged == *one) << paged->substr(0, 300) << "\nwhere one read gave\n"
                                    << one->substr(0, 300);
    }
}

// The page's list of a bot's cycles and fills reads that bot's rows only.
TEST_F(StrategyStore, ABotsCyclesAndFillsAreReadThroughItsIndex) {
    for (const auto* sql : {&st::kCyclesOfBotSql, &st::kFillsOfBotSql}) {
        auto plan = testing::query_plan(store, dir.path(), *sql);
        ASSERT_TRUE(plan.ok()) << plan.error();
        EXPECT_NE(plan->find("USING INDEX"), std::string::npos) << *plan;
        EXPECT_EQ(plan->find("SCAN"), std::string::npos) << *plan;
    }
}

}  // namespace
}  // namespace vorlo::store
