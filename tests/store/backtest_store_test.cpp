// The backtest run store and the ledger of settings tried.
#include "bot/strategy/store/backtest.h"

#include "bot/strategy/model/json_text.h"

#include <gtest/gtest.h>

#include "bot/strategy/bot_fixtures.h"
#include "fakes/temp_dir.h"
#include "fixture.h"
#include "store/store.h"

namespace vorlo::store {
namespace {

namespace bk = store::backtest;
namespace bt = bot::strategy::testing;
namespace model = bot::strategy::model;

class BacktestStore : public ::testing::Test {
  protected:
    fakes::TempDir dir;
    StoreManager store{system_clock(), ModuleMigrations{.backtest = bk::migrate}};

    template <class F>
    auto run(F&& f) {
        return store.backtests(dir.path(), std::forward<F>(f));
    }
    static bk::BacktestRun a_run(std::string id, uint64_t created) {
        bk::BacktestRun r;
        r.id = std::move(id);
        r.created_at = created;
        r.config = bt::dca_bot().config;
        r.symbol = r.config.symbol;
        r.interval = "1m";
        r.start_ms = 1;
        r.end_ms = 2;
        r.data.source = "fenu";
        r.data.candle_count = 10;
        r.result = Json::parse(R"({"totalPnlPct":1.5,"maxDrawdownPct":3.0,"closedCycles":4})");
        return r;
    }
    Status insert(const bk::BacktestRun& r) {
        return run([&](Db& db) { return bk::insert(db, r); });
    }
    uint32_t record(const std::string& hash,
                    model::MarketKind market = model::MarketKind::Futures) {
        bk::LedgerEntry e;
        e.config = bt::dca_bot().config;
        e.config.market = market;
        e.settings_hash = hash;
        e.mode = "single";
        e.interval = "1m";
        e.tuning = Json::object();
        auto n = run([&](Db& db) { return bk::record(db, e); });
        EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error());
        return n.value_or(0);
    }
};

TEST_F(BacktestStore, RunsRoundTripAndListNewestFirst) {
    auto listed = run([](Db& db) { return bk::list(db); });
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());

    auto grid = a_run("bt_b", 5);
    grid.config = bt::grid_bot().config;
    grid.result["openAtEnd"] = Json::object({{"seq", 3}});
    grid.holdout = Json::object({{"pct", 20}});
    grid.data.coverage_pct = 99.5;
    ASSERT_TRUE(insert(a_run("bt_a", 5)).ok());
    ASSERT_TRUE(insert(grid).ok());
    auto again = insert(a_run("bt_a", 9));
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("UNIQUE"), std::string::npos) << again.error();

    listed = run([](Db& db) { return bk::list(db); });
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "bt_b");
    EXPECT_EQ((*listed)[0].kind, "grid");
    EXPECT_TRUE((*listed)[0].open_at_end);
    EXPECT_EQ((*listed)[0].coverage_pct, 99.5);
    EXPECT_EQ((*listed)[1].kind, "dca");
    EXPECT_EQ(Json((*listed)[1])["coveragePct"], nullptr);

    auto got = run([](Db& db) { return bk::get(db, "bt_a"); });
    ASSERT_TRUE(got.ok() && *got);
    EXPECT_FALSE((*got)->holdout);
    EXPECT_EQ(model::compact_text(Json(**got)).find("holdout"), std::string::npos);
    EXPECT_EQ((*got)->created_at, 5u);
    auto g2 = run([](Db& db) { return bk::get(db, "bt_b"); });
    ASSERT_TRUE(g2.ok() && *g2);
    EXPECT_EQ((*g2)->holdout, grid.holdout);
    EXPECT_EQ(Json(**g2), Json(grid));
    EXPECT_FALSE(*run([](Db& db) { return bk::get(db, "bt_none"); }));
}

TEST_F(BacktestStore, UnreadableRunsAndMissingDataDefaults) {
    ASSERT_TRUE(insert(a_run("bt_a", 1)).ok());
    (void)run([](Db& db) -> Status {
        testing::exec(db,
                      "UPDATE backtest_runs SET run_json = json_remove(run_json, "
                      "'$.data.fundingMissingBars', '$.data.costModel', '$.data.minOrderSource')");
        return {};
    });
    auto got = run([](Db& db) { return bk::get(db, "bt_a"); });
    ASSERT_TRUE(got.ok() && *got) << (got.ok() ? "" : got.error());
    EXPECT_EQ((*got)->data.cost_model, 0u);
    EXPECT_EQ((*got)->data.min_order_source, "");
    (void)run([](Db& db) -> Status {
        testing::exec(db, "UPDATE backtest_runs SET run_json = json_remove(run_json, '$.data')");
        return {};
    });
    auto bad = run([](Db& db) { return bk::get(db, "bt_a"); });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "backtestRunUnreadable");
}

TEST_F(BacktestStore, FiftyFirstRunDropsTheOldestTiesBySmallerId) {
    ASSERT_TRUE(insert(a_run("bt_0a", 1)).ok());
    ASSERT_TRUE(insert(a_run("bt_0b", 1)).ok());
    for (int i = 0; i < 49; ++i)
        ASSERT_TRUE(insert(a_run("bt_x" + std::to_string(i), 10 + i)).ok());
    auto listed = run([](Db& db) { return bk::list(db); });
    ASSERT_EQ(listed->size(), 50u);
    EXPECT_EQ(listed->back().id, "bt_0b");
    EXPECT_FALSE(*run([](Db& db) { return bk::get(db, "bt_0a"); }));
    EXPECT_FALSE(*run([](Db& db) { return bk::delete_run(db, "bt_0a"); }));
    EXPECT_TRUE(*run([](Db& db) { return bk::delete_run(db, "bt_0b"); }));
}

TEST_F(BacktestStore, LedgerCountsDistinctSettingsPerSymbolAndMarket) {
    EXPECT_EQ(record("h1"), 1u);
    EXPECT_EQ(record("h1"), 1u);
    EXPECT_EQ(record("h2"), 2u);
    EXPECT_EQ(record("h1", model::MarketKind::Spot), 1u);
    ASSERT_TRUE(insert(a_run("bt_a", 1)).ok());
    EXPECT_EQ(*run([](Db& db) { return bk::delete_all(db); }), 1u);
    EXPECT_EQ(*run([](Db& db) { return bk::delete_all(db); }), 0u);
    EXPECT_EQ(record("h2"), 2u);
}

}  // namespace
}  // namespace vorlo::store
