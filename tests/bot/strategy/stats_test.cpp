/*
 * Feeds hand-built bots and closed cycles to compute and checks the summary against numbers worked
 * out by hand. Bots supply budgets, bar counts and drawdowns; cycles supply results, costs and
 * exits, so either list can be empty while the other still gives figures. Ratios with nothing to
 * divide by come back as empty optionals, whereas totals and percentages of budget fall back to 0.
 * Some checks compare the compact text instead, which covers the printed fields at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bot/strategy/stats.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::stats;
using vorlo::bot::strategy::testing::compact;

namespace {

// The two sums are quote amounts added up over minute bars, so budget times bars is full use:
// 720000 with budget 1000 and 1440 bars is half. Note that util takes the bar count last.
model::StrategyBot make_bot(double budget, double bars, double margin_bars, double commit_bars,
                            double max_dd) {
    model::StrategyBot b;
    b.config.budget = budget;
    b.util = {margin_bars, commit_bars, bars};
    b.max_dd_quote = max_dd;
    return b;
}

// The cycle's return is net over capital, so 20 on 1000 is 2 %.
ClosedCycle cycle(std::string exit, std::optional<uint32_t> so, std::optional<uint32_t> grid,
                  double net, double capital, double fees, double funding) {
    return {std::move(exit), so, grid, net, capital, fees, funding};
}

}  // namespace

TEST(StrategyStats, NothingGiven) {
    const auto s = compute({}, {});
    EXPECT_EQ(compact(s),
              R"({"bots":0,"cycles":0,"winRate":null,"meanCycleReturnPct":null,)"
              R"("medianCycleReturnPct":null,"returnPerDayOfCapitalPct":null,)"
              R"("totalPnlQuote":0.0,"totalPnlPct":0.0,"maxDrawdownPct":0.0,"exits":{},)"
              R"("feesPctOfBudget":0.0,"fundingPctOfBudget":0.0,"safetyOrdersFilledMean":null,)"
              R"("gridClosingFillsPerCycle":null,"utilisationInPosition":0.0,)"
              R"("utilisationCommitted":0.0})");
}

// Two bots (1000 for a day, 500 for two days) and four cycles, worked by hand:
// returns 2, 2, 0, -1.5; the zero cycle is no win; the even count takes the
// mean of 0 and 2 as median; capital-days 1000 + 1000.
TEST(StrategyStats, HandCheckedCycles) {
    const std::vector<model::StrategyBot> bots = {make_bot(1000, 1440, 720000, 1440000, -50),
                                                  make_bot(500, 2880, 0, 720000, -100)};
    const std::vector<ClosedCycle> cycles = {
        cycle("tp", 2, std::nullopt, 20, 1000, 1, 0.5),
        cycle("sl", std::nullopt, std::nullopt, -15, 1000, 1.5, 1),
        cycle("", std::nullopt, 3, 0, 1000, 1.5, 1.5),
        cycle("tp", 4, std::nullopt, 10, 500, 2, 0),
    };
    const auto s = compute(bots, cycles);
    EXPECT_EQ(s.bots, 2u);
    EXPECT_EQ(s.cycles, 4u);
    EXPECT_DOUBLE_EQ(*s.win_rate, 0.5);
    EXPECT_DOUBLE_EQ(*s.mean_cycle_return_pct, 0.625);
    EXPECT_DOUBLE_EQ(*s.median_cycle_return_pct, 1.0);
    // Net 20 - 15 + 0 + 10 = 15 over 2000 capital-days is 0.75 % a day.
    EXPECT_DOUBLE_EQ(*s.return_per_day_of_capital_pct, 0.75);
    EXPECT_DOUBLE_EQ(s.total_pnl_quote, 15);
    // The total is measured against both budgets: 15 of 1500.
    EXPECT_DOUBLE_EQ(s.total_pnl_pct, 1.0);
    // Each bot's drawdown is taken against its own budget and the worst one wins: -50 of 1000 is
    // -5 %, -100 of 500 is -20 %.
    EXPECT_DOUBLE_EQ(s.max_drawdown_pct, -20);
    EXPECT_DOUBLE_EQ(s.fees_pct_of_budget, 0.4);
    EXPECT_DOUBLE_EQ(s.funding_pct_of_budget, 0.2);
    // Cycles without a value are left out of the divisor: (2 + 4) / 2, not over 4.
    EXPECT_DOUBLE_EQ(*s.safety_orders_filled_mean, 3);
    EXPECT_DOUBLE_EQ(*s.grid_closing_fills_per_cycle, 3);
    // The bots' own shares are averaged: 0.5 and 0 in position, 1 and 0.5 committed.
    EXPECT_DOUBLE_EQ(s.utilisation_in_position, 0.25);
    EXPECT_DOUBLE_EQ(s.utilisation_committed, 0.75);
    const std::string exits = R"("exits":{"":1,"sl":1,"tp":2})";
    EXPECT_NE(compact(s).find(exits), std::string::npos) << compact(s);

    // The order of the cycles changes nothing.
    const std::vector<ClosedCycle> reversed(cycles.rbegin(), cycles.rend());
    EXPECT_EQ(compact(compute(bots, reversed)), compact(s));
}

TEST(StrategyStats, OddMedianAndBotsWithoutCycles) {
    const std::vector<ClosedCycle> cycles = {cycle("tp", 1, std::nullopt, 30, 1000, 0, 0),
                                             cycle("tp", 1, std::nullopt, -10, 1000, 0, 0),
                                             cycle("liq", 1, std::nullopt, 5, 1000, 0, 0)};
    // The returns are 3, -1 and 0.5; the middle one in size comes last in the list, so an unsorted
    // pick would give -1.
    EXPECT_DOUBLE_EQ(*compute({}, cycles).median_cycle_return_pct, 0.5);
    // No bots: no budget, no capital-days.
    const auto no_bots = compute({}, cycles);
    // A profit of 25 over no budget gives 0 rather than infinity.
    EXPECT_EQ(no_bots.total_pnl_pct, 0);
    EXPECT_FALSE(no_bots.return_per_day_of_capital_pct);

    const std::vector<model::StrategyBot> bots = {make_bot(1000, 1440, 1440000, 1440000, -30)};
    const auto s = compute(bots, {});
    EXPECT_FALSE(s.win_rate);
    EXPECT_FALSE(s.mean_cycle_return_pct);
    EXPECT_FALSE(s.median_cycle_return_pct);
    // The bot has 1000 capital-days here, but without cycles there is still no return to state.
    EXPECT_FALSE(s.return_per_day_of_capital_pct);
    EXPECT_EQ(s.total_pnl_quote, 0);
    EXPECT_DOUBLE_EQ(s.max_drawdown_pct, -3);
    EXPECT_DOUBLE_EQ(s.utilisation_in_position, 1);
    EXPECT_TRUE(s.exits.empty());
}

// A bot without budget counts (0, 0) into the utilisation when it has bars,
// adds no capital-days, and its drawdown ratio (not a number) is passed over;
// a bot without bars is left out of the utilisation.
TEST(StrategyStats, ZeroBudgetAndIdleBots) {
    const std::vector<model::StrategyBot> bots = {make_bot(1000, 1440, 1440000, 720000, 0),
                                                  make_bot(0, 100, 50, 50, 0),
                                                  make_bot(1000, 0, 0, 0, 0)};
    const std::vector<ClosedCycle> cycles = {cycle("tp", 1, std::nullopt, 10, 1000, 0, 0)};
    const auto s = compute(bots, cycles);
    EXPECT_DOUBLE_EQ(s.utilisation_in_position, 0.5);
    EXPECT_DOUBLE_EQ(s.utilisation_committed, 0.25);
    EXPECT_DOUBLE_EQ(*s.return_per_day_of_capital_pct, 1.0);
    EXPECT_EQ(s.max_drawdown_pct, 0);
    // The idle bot's budget still counts: 10 of 2000.
    EXPECT_DOUBLE_EQ(s.total_pnl_pct, 0.5);
}
