/*
 * Pins the figures and the JSON shape that the strategy preview and the preset views produce for
 * small configurations that can be checked by hand. Each preview test takes a fixture config,
 * edits it in place, calls validate::preview with 5 and a reference price of 100, and reads the
 * result as Json. Key lists and dumped strings are compared exactly, so reordering or renaming an
 * output field fails here even when the numbers are right. The tests share no state, as each
 * builds its own config.
 */
#include <gtest/gtest.h>

#include "bot/strategy/manager/configs.h"
#include "bot/strategy/manager/presets.h"
#include "bot/strategy/manager/preview.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::MarketKind;
using model::Side;

namespace {

// Returns the keys in iteration order without sorting, so a comparison with a literal vector
// checks order as well as presence. The expected lists are not alphabetical, which means Json has
// to keep insertion order.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST(StrategyPreview, DcaWithoutSafetyOrdersOrStops) {
    auto c = dca_cfg();
    c.market = MarketKind::Spot;
    c.max_drawdown_pct.reset();
    dca_of(c).max_so = 0;
    dca_of(c).stop_margin_pct.reset();
    const Json j = validate::preview(c, 5, 100);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"kind", "referencePrice", "requiredCapital",
                                                 "minBudget", "costs", "dca", "grid", "warnings",
                                                 "error", "liveCostError", "stopPlan"}));
    EXPECT_EQ(j["kind"], "dca");
    EXPECT_EQ(j["grid"], nullptr);
    EXPECT_EQ(j["error"], nullptr);
    EXPECT_EQ(j["costs"].dump(),
              R"({"maker":0.001,"taker":0.001,"slippage":0.0002,"mmr":0.0,"funding":false})");
    EXPECT_EQ(j["warnings"], Json({"noDrawdownStop", "noStopLoss"}));
    const Json& d = j["dca"];
    // The base order counts as a rung, so max_so = 0 still leaves one. Figures that need a safety
    // order or a liquidation price stay in the object as null.
    EXPECT_EQ(d["rungs"].size(), 1u);
    EXPECT_EQ(d["lastSoPrice"], nullptr);
    EXPECT_EQ(d["liqDistancePct"], nullptr);
    EXPECT_EQ(d["liqPrice"], nullptr);
    EXPECT_EQ(d["maxCoveragePct"], 0.0);
    EXPECT_EQ(d["worstLossBasis"], "none");
    EXPECT_EQ(d["worstLossQuote"], nullptr);
    EXPECT_EQ(d["suggestedSlPct"], 5.0);
    // Both floors are twice the cost of a round trip. Maker 0.1, taker 0.1 and slippage 0.02 make
    // 0.22 %, hence 0.44; with taker and slippage on both sides it is 2 x 0.12 = 0.24 %, hence
    // 0.48. The net figure takes one 0.22 % round trip off a 2 % target.
    EXPECT_DOUBLE_EQ(d["minTpPct"].get<double>(), 0.44);
    EXPECT_DOUBLE_EQ(d["liveMinTpPct"].get<double>(), 0.48);
    EXPECT_DOUBLE_EQ(d["tpNetPct"].get<double>(), 2 - 0.22);
    EXPECT_DOUBLE_EQ(j["requiredCapital"].get<double>(), 1000);
}

TEST(StrategyPreview, WorstLossTakesTheSmallestCandidate) {
    // 3x futures, no stop loss: the drawdown stop (25 % of 1000 plus the
    // closing taker cost) is smaller than the whole margin.
    auto c = dca_cfg();
    c.leverage = 3;
    dca_of(c).stop_margin_pct.reset();
    dca_of(c).max_so = 3;
    // Copied by value because the outer Json is a temporary that dies at the end of this
    // statement; a reference into it would dangle.
    const Json d = Json(validate::preview(c, 5, 100))["dca"];
    ASSERT_NE(d["liqPrice"], nullptr);
    EXPECT_EQ(d["worstLossBasis"], "ddStop");
    const double total = d["totalNotional"].get<double>();
    // The cost grows with the notional of the ladder: if that were the full 3000 that 1000 buys at
    // 3x, the loss would be 250 + 2.10 = 252.10.
    EXPECT_DOUBLE_EQ(d["worstLossQuote"].get<double>(), 250 + 0.0007 * total);
    EXPECT_NE(d["lastSoPrice"], nullptr);
    EXPECT_NE(d["liqDistancePct"], nullptr);
}

// A validation error is reported next to the computed figures and does not replace them, so a
// caller can show the ladder while the name is still empty.
TEST(StrategyPreview, InvalidConfigurationStillGetsItsLadder) {
    auto c = dca_cfg();
    c.name = "";
    const Json j = validate::preview(c, 5, 100);
    EXPECT_EQ(j["error"]["code"], "nameInvalid");
    EXPECT_FALSE(j["dca"]["rungs"].empty());
    EXPECT_NE(j["stopPlan"], nullptr);
}

TEST(StrategyPreview, GridLevelRolesAroundThePrice) {
    auto c = grid_cfg();
    auto& g = grid_of(c);
    g.range = model::GridRange::absolute(90, 110);
    g.n_grids = 2;
    g.spacing = model::Spacing::Arith;
    g.stop_margin_pct.reset();
    const Json j = validate::preview(c, 5, 100);
    const Json& p = j["grid"];
    // Stops the test here on a wrong count, since the lines below index levels 0 to 2.
    ASSERT_EQ(p["levels"].size(), 3u);
    EXPECT_EQ(p["levels"][0].dump(),
              R"({"index":0,"price":90.0,"side":"buy","qty":4.761904761904762,)"
              R"("notional":428.57142857142856})");
    // The level at the reference price itself gets no order, so three levels give one buy and one
    // sell.
    EXPECT_EQ(p["levels"][1]["side"], "none");
    EXPECT_EQ(p["levels"][2]["side"], "sell");
    EXPECT_EQ(p["buyOrders"], 1);
    EXPECT_EQ(p["sellOrders"], 1);
    EXPECT_EQ(p["initialBaseQty"], 0.0);  // neutral
    EXPECT_EQ(p["stopLower"], nullptr);
    EXPECT_DOUBLE_EQ(p["minNetPerGridPct"].get<double>(), 0.06);
    EXPECT_DOUBLE_EQ(p["liveMinNetPerGridPct"].get<double>(), 0.14);
    EXPECT_EQ(j["warnings"], Json({"ddStopOnly"}));  // 1x with a drawdown stop
}

TEST(StrategyPreview, LongTrailingGridKeepsNoUpperStop) {
    auto c = grid_cfg();
    c.side = Side::Long;
    auto& g = grid_of(c);
    g.trailing_up = true;
    g.stop_out_pct = 5;
    g.trail_up_limit = 105;
    const Json j = validate::preview(c, 5, 100);
    // The lower stop lies 5 % under the range's lower bound of 92: 0.95 x 92 = 87.4. With trailing
    // up there is no upper stop, although stop_out_pct is set.
    EXPECT_DOUBLE_EQ(j["grid"]["stopLower"].get<double>(), 0.95 * 92);
    EXPECT_EQ(j["grid"]["stopUpper"], nullptr);
    EXPECT_GT(j["grid"]["initialBaseQty"].get<double>(), 0);
    EXPECT_EQ(j["warnings"], Json({"trailLimitInsideRange"}));
}

TEST(StrategyPresetViews, ComputedFieldsAndKeyOrder) {
    commands::PresetSource classic{.id = "dca_long_classic",
                                   .verdict = "pass",
                                   .fail_reasons = {"a", "b"},
                                   .situation = "range",
                                   .note = std::nullopt,
                                   .config = dca_cfg(),
                                   .capital_model = "fixed"};
    auto other = classic;
    other.id = "DCA_long_classic";  // ids compare with case
    auto fixed = classic;
    fixed.id = "tiny";
    auto& p = *fixed.config.params.dca();
    p.base_weight.reset();
    p.safety_weight.reset();
    p.base_order = 4;  // fixed sizes never reach the floor
    p.safety_order = 4;
    p.stop_margin_pct.reset();
    const auto views = commands::preset_views({classic, other, fixed});
    ASSERT_EQ(views.size(), 3u);
    const Json j = views[0];
    EXPECT_EQ(keys(j), (std::vector<std::string>{"id", "verdict", "failReasons", "situation",
                                                 "note", "config", "capitalModel", "universe",
                                                 "history", "minBudget", "wideUniverse", "stopPlan",
                                                 "historyStopRule"}));
    EXPECT_EQ(j["wideUniverse"].dump(),
              R"({"topN":30,"trainMeanPct":-0.44,"validMeanPct":-0.79,"testMeanPct":0.62,)"
              R"("worstBotDrawdownPct":-97.7})");
    EXPECT_NE(j["stopPlan"], nullptr);
    // The wide-universe figures are matched by exact id, so the upper-case variant gets null
    // despite an identical config.
    EXPECT_EQ(Json(views[1])["wideUniverse"], nullptr);
    // A size fixed at 4 stays at 4 whatever the budget, so no minimum budget exists and the field
    // is null.
    EXPECT_EQ(Json(views[2])["minBudget"], nullptr);
    EXPECT_EQ(Json(views[2])["stopPlan"], nullptr);
    for (const auto& [id, rule] : commands::assistant_pairs(views)) EXPECT_EQ(rule, "previous");
}
