/*
 * Checks the average true range and the grid suggestion derived from recent bars and trading
 * costs. The bars are made so that the range is known exactly, and single bars are then widened to
 * move one figure. The suggestion is tested at both ends, the smallest range and the largest
 * number of levels, and with too little history, where it gives nothing.
 */
#include <gtest/gtest.h>

#include "bot/strategy/suggest.h"
#include "walk_bars.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::suggest;
using namespace vorlo::bot::strategy::testing;

namespace {

// Bars with a fixed range around a fixed close: every true range is `r`.
std::vector<model::Bar> even(size_t n, double r, double price = 100) {
    std::vector<model::Bar> out;
    for (size_t i = 0; i < n; ++i) {
        auto b = flat_bar(kJan2024 + i * kHour, price);
        b.high = price + r / 2;
        b.low = price - r / 2;
        out.push_back(b);
    }
    return out;
}

TEST(Atr, NeedsFifteenBarsAndSmoothsTheTrueRange) {
    // A true range needs the previous close, so 14 of them take 15 bars.
    EXPECT_FALSE(atr(even(14, 1)));
    EXPECT_DOUBLE_EQ(*atr(even(15, 1)), 1);
    auto bars = even(16, 1);
    bars[15].high = 115;  // true range 15.5, from the low of 99.5
    // The new range gets a weight of 1/14 and the old average of 1 keeps 13/14, which gives 28.5 /
    // 14, about 2.04.
    EXPECT_DOUBLE_EQ(*atr(bars), (13 * 1 + 15.5) / 14.0);
}

TEST(SuggestGrid, QuietSymbolTakesTheFloors) {
    const auto bars = even(24 * 20, 0.001);
    for (auto market : {model::MarketKind::Spot, model::MarketKind::Futures}) {
        const auto costs = costs::CostModel::for_market(market);
        auto s = suggest_grid(bars, costs);
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->lower_pct, 0.5);
        EXPECT_DOUBLE_EQ(s->upper_pct, 0.5);
        EXPECT_DOUBLE_EQ(s->price, 100);
        const double fee = market == model::MarketKind::Spot ? 0.2 : 0.04;
        // What one grid step earns is its width less the fees, 0.2 % on spot and 0.04 % on
        // futures.
        EXPECT_NEAR(s->net_per_grid_pct, s->step_pct - fee, 1e-12);
        EXPECT_GE(s->n_grids, 2);
        if (market == model::MarketKind::Spot) {
            EXPECT_EQ(s->n_grids, 2);  // one step is ~1 %
        }
    }
}

TEST(SuggestGrid, WideRangeCapsAtOneHundredLevels) {
    auto bars = even(24 * 20, 0.05);
    // Of the 480 bars the last 336 start at index 144, so both spikes lie inside the window.
    bars[300].low = 60;  // the last 336 bars reach 40 % below and above
    bars[301].high = 140;
    auto s = suggest_grid(bars, costs::CostModel::for_market(model::MarketKind::Futures));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n_grids, 100);
    EXPECT_DOUBLE_EQ(s->lower_pct, 40);
    EXPECT_DOUBLE_EQ(s->upper_pct, 40);
    EXPECT_DOUBLE_EQ(s->window_low, 60);
    EXPECT_EQ(Json(*s).begin().key(), "price");
}

TEST(SuggestGrid, ShortHistoryGivesNothing) {
    EXPECT_FALSE(suggest_grid(even(14, 1), costs::CostModel::for_market(model::MarketKind::Spot)));
    // Enough hours, too few days.
    EXPECT_FALSE(
        suggest_grid(even(24 * 10, 1), costs::CostModel::for_market(model::MarketKind::Spot)));
    // An empty history gives none as well.
    EXPECT_FALSE(suggest_grid({}, costs::CostModel::for_market(model::MarketKind::Spot)));
}

}  // namespace
