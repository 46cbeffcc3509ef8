// The P&L read behind strategy_pnl, on cycles written straight into the
// strategy tables.
#include <gtest/gtest.h>

#include "bot/strategy/manager/env_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;

namespace {

class StrategyHistory : public CommandsTest {
  protected:
    StrategyHistory() {
        env->read_pnl = [this](int64_t day, const std::set<std::string>& excluded, uint32_t limit) {
            return store.strategy(dir.path(), [&](store::Db& db) {
                return store::strategy::pnl(db, day, excluded, limit);
            });
        };
    }
    // A closed cycle: realized, fees and funding as given.
    void cycle(const std::string& bot, int seq, int64_t closed_at, const char* realized,
               double fees = 0, double funding = 0) {
        auto r = store.strategy(dir.path(), [&](store::Db& db) -> Status {
            auto st = db.prepare(
                "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
                "anchor_price, size_factor, realized_quote, fees_quote, funding_quote, "
                "pnl_pct_budget) VALUES (?1, ?2, 1, ?3, 'tp', 100, 1, " +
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
                  R"("symbol":"BTCUSDT","side":"long","seq":1,"openedAt":1,"closedAt":)" +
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
}
