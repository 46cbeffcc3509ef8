/*
 * Checks how a configuration's stop settings become a stop distance and how many orders survive
 * it. margin_distance divides the margin by the leverage and caps the result short of liquidation;
 * plan reports the stop with the order counts before and after; effective returns a changed copy
 * of the configuration. grid_stops does the same for the levels of a grid, counting the dropped
 * ones from the low and the high end. Orders the price could only reach after passing the stop are
 * dropped, because the position would be closed by then.
 */
#include <gtest/gtest.h>

#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/stop_rule.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::MarketKind;
using model::Side;
using model::StrategyConfig;

namespace {

// Budget 1000 and the side are what the tests build on; the market decides the costs and whether a
// liquidation bound applies.
StrategyConfig dca_config(MarketKind market, uint8_t leverage, model::DcaParams p,
                          Side side = Side::Long) {
    StrategyConfig c;
    c.name = "t";
    c.exchange_id = "binance";
    c.market = market;
    c.symbol = "BTCUSDT";
    c.side = side;
    c.budget = 1000;
    c.leverage = leverage;
    c.params = p;
    return c;
}

// Takes the common fields from dca_config and then replaces its default DCA parameters with a
// four-step grid from 90 to 110.
StrategyConfig grid_config(Side side, double stop_margin_pct) {
    StrategyConfig c = dca_config(MarketKind::Spot, 1, {}, side);
    auto g = grid_params(model::GridRange::absolute(90, 110), 4);
    g.stop_margin_pct = stop_margin_pct;
    c.params = g;
    return c;
}

}  // namespace

TEST(StrategyStopRule, MarginStopOnSpotHasNoLiquidationBound) {
    auto p = dca_params(3, 2, 2);
    // At leverage 1 the 20 % stop lies far below the last rung at 94, so all three safety orders
    // stay.
    p.stop_margin_pct = 20;
    auto plan = stop_rule::plan(dca_config(MarketKind::Spot, 1, p));
    ASSERT_TRUE(plan);
    EXPECT_EQ(compact(*plan),
              R"({"source":"leverage","marginPct":20.0,"leverage":1,"stop":{"distancePct":20.0,)"
              R"("marginLossPct":20.0,"cappedByLiquidation":false},"ordersBefore":3,)"
              R"("ordersAfter":3})");
}

TEST(StrategyStopRule, MarginStopIsCutTo80PercentOfTheLiquidationDistance) {
    // The arguments are margin percentage, leverage, maintenance margin rate and direction.
    // Uncapped, 100 % at leverage 10 would be a 10 % distance, beyond the bound of about 6.15 %.
    auto d = stop_rule::margin_distance(100, 10, 0.005, 1);
    const double f = 0.9 / 0.975, bound = 0.8 * (1 - f);
    EXPECT_TRUE(d.capped_by_liquidation);
    EXPECT_DOUBLE_EQ(d.distance_pct, bound * 100);
    EXPECT_NEAR(d.distance_pct, 6.1538, 1e-4);
    // The loss follows the capped distance, 6.1538 times 10, and no longer the requested 100 %.
    EXPECT_NEAR(d.margin_loss_pct, 61.538, 1e-3);
    // Half the margin is 50 / 10 = 5 %, inside the bound, so it passes unchanged.
    auto below = stop_rule::margin_distance(50, 10, 0.005, 1);
    EXPECT_FALSE(below.capped_by_liquidation);
    EXPECT_DOUBLE_EQ(below.distance_pct, 5);
    // A short at leverage 1 has room up to the doubled price less margin.
    auto short_side = stop_rule::margin_distance(90, 1, 0, -1);
    EXPECT_TRUE(short_side.capped_by_liquidation);
    // That is about 76.1 %, below the 90 % asked for.
    EXPECT_DOUBLE_EQ(short_side.distance_pct, 0.8 * (2 / 1.025 - 1) * 100);
}

TEST(StrategyStopRule, ManualStopWinsOverMarginStop) {
    auto p = dca_params(3, 2, 2);
    p.sl_pct = 5;
    p.stop_margin_pct = 50;
    auto plan = stop_rule::plan(dca_config(MarketKind::Futures, 2, p));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->source, "manual");
    EXPECT_FALSE(plan->margin_pct);
    // The margin setting alone would give 50 / 2 = 25 %. The manual 5 % is kept as a price
    // distance, and its margin loss is 5 times leverage 2.
    EXPECT_EQ(plan->stop.distance_pct, 5);
    EXPECT_EQ(plan->stop.margin_loss_pct, 10);
    EXPECT_NE(compact(*plan).find(R"("marginPct":null)"), std::string::npos);
    // An infinite manual stop means no stop at all.
    p.sl_pct = INFINITY;
    // The margin stop of 50 is still set, yet it does not step in for the infinite manual one.
    EXPECT_FALSE(stop_rule::plan(dca_config(MarketKind::Futures, 2, p)));
}

TEST(StrategyStopRule, NoStopMeansNoPlanAndAnUnchangedConfiguration) {
    auto c = dca_config(MarketKind::Spot, 1, dca_params(3, 2, 2));
    EXPECT_FALSE(stop_rule::plan(c));
    // Comparing the whole text catches a change in any printed field.
    EXPECT_EQ(model::compact_text(stop_rule::effective(c)), model::compact_text(c));
    EXPECT_FALSE(
        stop_rule::plan(dca_config(MarketKind::Spot, 1, dca_params(3, 2, 2), Side::Neutral)));
}

TEST(StrategyStopRule, SafetyOrdersBeyondTheStopAreDropped) {
    // Reference ladder: 250 each at 100.02, 98, 96 and 94. A 3 % stop after
    // the first safety fill lies at about 96.03, at or above the second rung.
    auto p = dca_params(3, 2, 2);
    p.stop_margin_pct = 3;
    auto c = dca_config(MarketKind::Spot, 1, p);
    auto plan = stop_rule::plan(c);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->orders_before, 3u);
    EXPECT_EQ(plan->orders_after, 1u);
    auto eff = stop_rule::effective(c);
    ASSERT_TRUE(eff.params.dca());
    EXPECT_EQ(eff.params.dca()->max_so, 1);
    EXPECT_EQ(eff.params.dca()->sl_pct, 3);
    EXPECT_EQ(c.params.dca()->max_so, 3);  // the argument is left alone
    // A 5 % stop keeps the whole ladder but still sets the stop loss.
    p.stop_margin_pct = 5;
    // After two safety fills the average is about 97.98 and the stop about 93.08, still below the
    // last rung at 94.
    auto five = stop_rule::effective(dca_config(MarketKind::Spot, 1, p));
    EXPECT_EQ(five.params.dca()->max_so, 3);
    EXPECT_EQ(five.params.dca()->sl_pct, 5);
}

TEST(StrategyStopRule, LeverageZeroCountsAsOne) {
    auto p = dca_params(1, 2, 2);
    p.stop_margin_pct = 10;
    // The distance is margin over leverage, so a zero must become 1 before the division; 10 / 1
    // gives 10 %.
    auto plan = stop_rule::plan(dca_config(MarketKind::Futures, 0, p));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->leverage, 1);
    EXPECT_DOUBLE_EQ(plan->stop.distance_pct, 10);
}

TEST(StrategyStopRule, GridStopsDropTheLevelsBeyondTheStop) {
    const std::vector<double> lv{90, 95, 100, 105, 110};
    // 1 marks a buy, -1 a sell and 0 the level without an order at the current price.
    const std::vector<int8_t> sides{1, 1, 0, -1, -1};
    auto g = grid_params(model::GridRange::absolute(90, 110), 4);
    g.stop_margin_pct = 3;
    const auto c = costs::CostModel::for_market(MarketKind::Spot);
    // A long holding the two sells' units at 100: its 3 % stop at 97 lies
    // above the buy at 95, so 95 and everything below get no order.
    auto longs = stop_rule::grid_stops(g, Side::Long, lv, sides, 100, 1, c);
    ASSERT_TRUE(longs);
    EXPECT_EQ(longs->drop_lo, 2u);
    EXPECT_EQ(longs->drop_hi, 0u);
    EXPECT_DOUBLE_EQ(*longs->stop_long, 0.03);
    EXPECT_FALSE(longs->stop_short);
    // The mirror case: a short from 100 stops at 103, so the sells at 105 and 110 are dropped from
    // the high end.
    auto shorts = stop_rule::grid_stops(g, Side::Short, lv, sides, 100, 1, c);
    ASSERT_TRUE(shorts);
    EXPECT_EQ(shorts->drop_hi, 2u);
    EXPECT_EQ(shorts->drop_lo, 0u);
    EXPECT_FALSE(shorts->stop_long);
    // A 10 % stop leaves every level.
    g.stop_margin_pct = 10;
    // With one unit a level, a fill at 95 takes the average to 98.33 and the stop to 88.5, under
    // the last buy at 90.
    auto wide = stop_rule::grid_stops(g, Side::Long, lv, sides, 100, 1, c);
    EXPECT_EQ(wide->drop_lo, 0u);
    g.stop_margin_pct.reset();
    EXPECT_FALSE(stop_rule::grid_stops(g, Side::Long, lv, sides, 100, 1, c));
}

TEST(StrategyStopRule, GridPlans) {
    auto neutral = stop_rule::plan(grid_config(Side::Neutral, 3));
    ASSERT_TRUE(neutral);
    // A neutral grid has a plan for each direction; the short one hangs off the main plan and
    // counts its own two sells.
    ASSERT_TRUE(neutral->short_side);
    EXPECT_EQ(neutral->orders_before, 2u);
    EXPECT_EQ(neutral->short_side->orders_before, 2u);
    auto longs = stop_rule::plan(grid_config(Side::Long, 3));
    ASSERT_TRUE(longs);
    // Reference sqrt(90 x 110) = 99.5: buys at 90 and 95, a stop at 96.5.
    EXPECT_EQ(longs->orders_before, 2u);
    EXPECT_EQ(longs->orders_after, 0u);
    EXPECT_EQ(compact(*longs),
              R"({"source":"leverage","marginPct":3.0,"leverage":1,"stop":{"distancePct":3.0,)"
              R"("marginLossPct":3.0,"cappedByLiquidation":false},"ordersBefore":2,)"
              R"("ordersAfter":0})");
    // A margin of 0 means no stop, not a stop at the entry.
    EXPECT_FALSE(stop_rule::plan(grid_config(Side::Long, 0)));
}
