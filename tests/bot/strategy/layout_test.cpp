/*
 * Checks the order layouts the strategies compute before trading: the distances, sizes and preview
 * rungs of a DCA ladder, and the price lines of a grid. The ladder cases build on each other,
 * since distances set the rung prices, notionals set the quantities, and both feed the average
 * entry, take profit and liquidation price. Inputs are small round numbers, so each expected value
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "bot/strategy/dca.h"
#include "bot/strategy/grid.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::DcaParams;

TEST(StrategyLayout, DistancesGrowByTheStepScale) {
    DcaParams p = dca_params(3, 1, 2);
    // Each gap is the one before times 1.5, and the distances add up: 1, then 1 + 1.5 = 2.5, then
    // 2.5 + 2.25 = 4.75.
    p.step_scale = 1.5;
    auto dev = dca::deviations(p);
    ASSERT_EQ(dev.size(), 3u);
    EXPECT_DOUBLE_EQ(dev[0], 1);
    EXPECT_DOUBLE_EQ(dev[1], 2.5);
    EXPECT_DOUBLE_EQ(dev[2], 4.75);
    EXPECT_TRUE(dca::deviations(dca_params(0, 1, 2)).empty());
}

TEST(StrategyLayout, NotionalsInWeightAndAmountForm) {
    DcaParams w = dca_params(3, 1, 2);
    // The weights are 1 for the base and 1, 2, 4 for the safety orders, 8 in total, so one unit is
    // 1000 / 8 = 125.
    w.volume_scale = 2;
    auto n = dca::ladder_notionals(w, 1000, 1, 1);
    EXPECT_DOUBLE_EQ(n.base, 125);
    EXPECT_EQ(n.safety, (std::vector<double>{125, 250, 500}));
    // Weights share budget x leverage; the factor scales only fixed sizes.
    w.base_weight = 3;
    // The weights now total 3 + 1 + 2 + 4 = 10 over 1000 x 2, a unit of 200. The 0.5 leaves these
    // sizes alone.
    n = dca::ladder_notionals(w, 1000, 2, 0.5);
    EXPECT_DOUBLE_EQ(n.base, 600);
    EXPECT_EQ(n.safety, (std::vector<double>{200, 400, 800}));
    auto none = dca::ladder_notionals(dca_params(0, 1, 2), 1000, 2, 1);
    EXPECT_DOUBLE_EQ(none.base, 2000);
    EXPECT_TRUE(none.safety.empty());

    DcaParams a = dca_params(2, 1, 2);
    a.base_order = 100;
    a.safety_order = 50;
    a.volume_scale = 2;
    // Fixed sizes ignore budget and leverage: 100 x 0.5 = 50 for the base, 50 x 0.5 = 25 for the
    // first safety order, doubled for the next.
    n = dca::ladder_notionals(a, 1000, 5, 0.5);
    EXPECT_DOUBLE_EQ(n.base, 50);
    EXPECT_EQ(n.safety, (std::vector<double>{25, 50}));
    // Without a safety size the list keeps its length and holds zeros, so indexes still line up
    // with the distances.
    a.safety_order.reset();
    EXPECT_EQ(dca::ladder_notionals(a, 1000, 5, 1).safety, (std::vector<double>{0, 0}));
}

TEST(StrategyLayout, LadderPreview) {
    // 1000 over three equal orders at 100, 90 and 80.
    auto rungs = dca::build_ladder(dca_params(2, 10, 5), 100, 1, 1000, 1, 0, 0);
    ASSERT_EQ(rungs.size(), 3u);
    const double u = 1000.0 / 3;
    EXPECT_EQ(rungs[0].index, 0);
    EXPECT_DOUBLE_EQ(rungs[0].price, 100);
    EXPECT_DOUBLE_EQ(rungs[0].notional, u);
    EXPECT_DOUBLE_EQ(rungs[1].deviation_pct, 10);
    EXPECT_DOUBLE_EQ(rungs[1].price, 90);
    EXPECT_DOUBLE_EQ(rungs[2].price, 80);
    const double cum_q = u / 100 + u / 90 + u / 80;
    EXPECT_DOUBLE_EQ(rungs[2].cum_notional, 1000);
    EXPECT_DOUBLE_EQ(rungs[2].cum_qty, cum_q);
    // The average entry is total notional over total quantity, not the mean of the three prices.
    // The take profit is measured from that average, so it moves with each fill.
    EXPECT_DOUBLE_EQ(rungs[2].avg_entry, 1000 / cum_q);
    EXPECT_DOUBLE_EQ(rungs[2].tp_price, 1000 / cum_q * 1.05);
    // A long at leverage 1 cannot be liquidated.
    for (const auto& r : rungs) EXPECT_FALSE(r.liq_price);

    auto lev = dca::build_ladder(dca_params(0, 10, 5), 100, 1, 1000, 2, 0.001, 0.005);
    ASSERT_EQ(lev.size(), 1u);
    EXPECT_DOUBLE_EQ(lev[0].price, 100.1);
    ASSERT_TRUE(lev[0].liq_price);
    // The fill is 100 x 1.001 = 100.1. Margin is 2000 / 2 = 1000, and the 0.005 leaves a factor of
    // 0.995, which puts liquidation near 50.3.
    EXPECT_DOUBLE_EQ(*lev[0].liq_price, (2000 - 1000) / (0.995 * (2000 / 100.1)));
    auto short_rungs = dca::build_ladder(dca_params(1, 10, 5), 100, -1, 1000, 1, 0, 0);
    EXPECT_DOUBLE_EQ(short_rungs[1].price, 110);
    EXPECT_DOUBLE_EQ(short_rungs[0].tp_price, 95);
    ASSERT_TRUE(short_rungs[0].liq_price);
    // Only the filled part counts as margin: the first rung holds 500 at 100, so 5 units are wiped
    // out at (500 + 500) / 5 = 200. Counting the whole budget would give 300.
    EXPECT_DOUBLE_EQ(*short_rungs[0].liq_price, 200);

    EXPECT_EQ(compact(rungs[0]),
              R"({"index":0,"deviationPct":0.0,"price":100.0,"notional":333.3333333333333,)"
              R"("qty":3.333333333333333,"cumNotional":333.3333333333333,)"
              R"("cumQty":3.333333333333333,"avgEntry":100.0,"tpPrice":105.0,"liqPrice":null})");
}

TEST(StrategyLayout, GridLevels) {
    // The count is of intervals, so 4 intervals give 5 lines with both ends included.
    auto arith = grid::levels(90, 110, 4, model::Spacing::Arith);
    ASSERT_EQ(arith.size(), 5u);
    const double want[] = {90, 95, 100, 105, 110};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(arith[k], want[k], 1e-12);
    // Geometric lines share one ratio, here (400 / 100)^(1/2) = 2.
    auto geom = grid::levels(100, 400, 2, model::Spacing::Geom);
    ASSERT_EQ(geom.size(), 3u);
    EXPECT_DOUBLE_EQ(geom[0], 100);
    EXPECT_NEAR(geom[1], 200, 1e-9);
    EXPECT_NEAR(geom[2], 400, 1e-9);
}
