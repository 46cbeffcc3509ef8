/*
 * Checks strategy validation and the estimates that go with it: minimum budget, grid figures, live
 * cost refusals and stop-loss loss. Most of the weight is in one table, where each row builds a
 * config from a fixture with a small edit and names the error text it must give, or an empty
 * string if it must pass. Validation reports a single error, the first in its rule order, so a row
 * has to keep earlier rules satisfied to reach the one it is about. The later tests work out their
 * expected values from the config's own numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bot/strategy/manager/configs.h"
#include "bot/strategy/manager/validation.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::MarketKind;
using model::Side;
using model::StrategyConfig;

namespace {

// One row of the validation table. The config is made by a function, so it is built when the row
// runs and rows cannot affect each other. The expected text has the form code|field|detail, with
// absent trailing parts left out. The ceiling is the highest leverage the caller allows; at 20,
// most rows never meet that rule.
struct Case {
    const char* what;
    std::function<StrategyConfig()> make;
    std::string expect;  // the error text; empty = passes
    uint8_t ceiling = 20;
};

// Hands the callback both the config and the DCA parameters inside that same config, so one lambda
// can edit either. The parameter argument must be a reference into c; edits to a copy would be
// lost before the return.
StrategyConfig mk_dca(std::function<void(StrategyConfig&, model::DcaParams&)> f) {
    auto c = dca_cfg();
    f(c, dca_of(c));
    return c;
}
StrategyConfig mk_grid(std::function<void(StrategyConfig&, model::GridParams&)> f) {
    auto c = grid_cfg();
    f(c, grid_of(c));
    return c;
}
// Fixed order sizes, no stop rule.
void fixed(model::DcaParams& p, double base, std::optional<double> safety) {
    // Weights and fixed sizes exclude each other, so leaving the weights set would fail with
    // orderFormExclusive before the sizes were looked at. The stop fields are not touched here;
    // callers that want no margin stop reset it themselves.
    p.base_weight.reset();
    p.safety_weight.reset();
    p.base_order = base;
    p.safety_order = safety;
}

// Repeats the string, not a byte, so a multi-byte character stays whole. In UTF-8, 40 times "é" is
// 80 bytes and still passes as a name, while 41 times "a" fails: the name limit counts characters.
// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(StrategyValidation, FirstFailingRuleInOrder) {
    using C = StrategyConfig&;
    using D = model::DcaParams&;
    using G = model::GridParams&;
    // The aliases C, D and G are reference types, so a lambda parameter declared as "D p" edits
    // the config in place although it looks like a copy. Many rows come in pairs on either side of
    // a limit, such as a cooldown of 10080 minutes (7 x 24 x 60), which passes, and 10081, which
    // does not. Moving a rule in the validator can change the text a row gets even if the rule
    // itself is unchanged.
    const std::vector<Case> cases = {
        {"default dca", [] { return dca_cfg(); }, ""},
        {"default grid", [] { return grid_cfg(); }, ""},
        {"40 multi-byte chars", [] { return mk_dca([](C c, D) { c.name = repeat("é", 40); }); },
         ""},
        {"41 chars", [] { return mk_dca([](C c, D) { c.name = repeat("a", 41); }); },
         "nameInvalid|name"},
        {"blank name", [] { return mk_dca([](C c, D) { c.name = " \t\u00a0"; }); },
         "nameInvalid|name"},
        {"name before exchange",
         [] {
             // Two faults at once: the empty name and the unsupported exchange would each be
             // refused alone. Only the name is reported, which fixes the order of the two rules.
             return mk_dca([](C c, D) {
                 c.name = "";
                 c.exchange_id = "bybit";
             });
         },
         "nameInvalid|name"},
        {"bybit", [] { return mk_dca([](C c, D) { c.exchange_id = "bybit"; }); },
         "exchangeUnsupported|exchangeId"},
        {"lower case", [] { return mk_dca([](C c, D) { c.symbol = "btcusdt"; }); },
         "symbolInvalid|symbol"},
        {"hyphen", [] { return mk_dca([](C c, D) { c.symbol = "BTC-USDT"; }); },
         "symbolInvalid|symbol"},
        {"other quote", [] { return mk_dca([](C c, D) { c.symbol = "BTCUSDC"; }); },
         "symbolInvalid|symbol"},
        {"USDT alone", [] { return mk_dca([](C c, D) { c.symbol = "USDT"; }); },
         "symbolInvalid|symbol"},
        {"21 bytes", [] { return mk_dca([](C c, D) { c.symbol = repeat("A", 17) + "USDT"; }); },
         "symbolInvalid|symbol"},
        {"budget 0", [] { return mk_dca([](C c, D) { c.budget = 0; }); }, "budgetInvalid|budget"},
        {"budget NaN", [] { return mk_dca([](C c, D) { c.budget = NAN; }); },
         "budgetInvalid|budget"},
        {"spot neutral before leverage",
         [] {
             // Neutral side and 3x are both refused on spot. The side rule has to win, so the
             // error names side and not leverage.
             return mk_grid([](C c, G) {
                 c.market = MarketKind::Spot;
                 c.leverage = 3;
             });
         },
         "spotShortRefused|side"},
        {"spot 2x",
         [] {
             return mk_dca([](C c, D) {
                 c.market = MarketKind::Spot;
                 c.leverage = 2;
             });
         },
         "spotLeverage|leverage"},
        {"futures 0x", [] { return mk_dca([](C c, D) { c.leverage = 0; }); },
         "leverageInvalid|leverage"},
        {"ceiling 0 takes 1x", [] { return dca_cfg(); }, "", 0},
        {"ceiling 0 refuses 2x", [] { return mk_dca([](C c, D) { c.leverage = 2; }); },
         "leverageAboveCeiling|leverage", 0},
        {"drawdown 0", [] { return mk_dca([](C c, D) { c.max_drawdown_pct = 0; }); },
         "drawdownInvalid|maxDrawdownPct|0\u2013100"},
        {"drawdown 100", [] { return mk_dca([](C c, D) { c.max_drawdown_pct = 100; }); }, ""},
        {"cross at 0",
         [] {
             return mk_dca([](C c, D) {
                 c.start = model::StartCondition::price_cross(0, model::CrossDir::Up);
             });
         },
         "startPriceInvalid|start"},
        {"cooldown a week", [] { return mk_dca([](C c, D) { c.restart.cooldown_min = 10080; }); },
         ""},
        {"cooldown past a week",
         [] { return mk_dca([](C c, D) { c.restart.cooldown_min = 10081; }); },
         "cooldownInvalid|restart|0\u201310080"},
        {"max cycles 0", [] { return mk_dca([](C c, D) { c.restart.max_cycles = 0; }); },
         "maxCyclesInvalid|maxCycles"},
        {"band upside down",
         [] { return mk_dca([](C c, D) {
                  // The pair is lower bound first, so 2.0 before 1.0 is an inverted band.
                  c.restart.price_band = std::pair{2.0, 1.0};
              }); },
         "priceBandInvalid|priceBand"},
        {"duration 0", [] { return mk_dca([](C, D p) { p.max_duration_min = 0; }); },
         "durationInvalid|maxDurationMin"},
        {"stop margin 0", [] { return mk_dca([](C, D p) { p.stop_margin_pct = 0; }); },
         "stopMarginInvalid|stopMarginPct|0\u2013100"},
        {"grid stop margin 101", [] { return mk_grid([](C, G g) { g.stop_margin_pct = 101; }); },
         "stopMarginInvalid|stopMarginPct|0\u2013100"},
        {"2x long margin 78",
         [] {
             // The detail carries the limit for this leverage and side. 78 is just above 77.9, so
             // a small shift in the liquidation estimate shows up here.
             return mk_dca([](C c, D p) {
                 c.leverage = 2;
                 p.stop_margin_pct = 78;
             });
         },
         "stopMarginPastLiquidation|stopMarginPct|77.9"},
        {"10x short margin 58.6",
         [] {
             // The same rule for a short at 10x, where the limit is down to 58.5 % of the margin
             // and 58.6 is refused.
             return mk_dca([](C c, D p) {
                 c.leverage = 10;
                 c.side = Side::Short;
                 p.stop_margin_pct = 58.6;
             });
         },
         "stopMarginPastLiquidation|stopMarginPct|58.5"},
        {"neutral dca", [] { return mk_dca([](C c, D) { c.side = Side::Neutral; }); },
         "neutralDcaRefused|side"},
        {"both forms", [] { return mk_dca([](C, D p) { p.base_order = 100; }); },
         "orderFormExclusive|baseOrder"},
        {"neither form",
         [] {
             // Clearing the weights without setting sizes leaves no order form at all. It gives
             // the same error as setting both, since exactly one form must be present.
             return mk_dca([](C, D p) {
                 p.base_weight.reset();
                 p.safety_weight.reset();
             });
         },
         "orderFormExclusive|baseOrder"},
        {"base order 0", [] { return mk_dca([](C, D p) { fixed(p, 0, 50); }); },
         "baseOrderInvalid|baseOrder"},
        {"no safety size", [] { return mk_dca([](C, D p) { fixed(p, 100, std::nullopt); }); },
         "safetyOrderInvalid|safetyOrder"},
        {"no safety orders needs no size or step",
         [] {
             // With no safety orders, their size and step are not checked. A missing size or a
             // step of 0 is refused in other rows, but here both are present and the config
             // passes.
             return mk_dca([](C, D p) {
                 fixed(p, 100, std::nullopt);
                 p.max_so = 0;
                 p.so_step_pct = 0;
             });
         },
         ""},
        {"base weight 0", [] { return mk_dca([](C, D p) { p.base_weight = 0; }); },
         "weightInvalid|baseWeight"},
        {"safety weight -1", [] { return mk_dca([](C, D p) { p.safety_weight = -1; }); },
         "weightInvalid|safetyWeight"},
        {"26 safety orders",
         [] {
             return mk_dca([](C, D p) {
                 p.max_so = 26;
                 p.stop_margin_pct.reset();
             });
         },
         "maxSoAboveCap|maxSo|0\u201325"},
        {"step 0", [] { return mk_dca([](C, D p) { p.so_step_pct = 0; }); },
         "soStepInvalid|soStepPct|0\u2013100"},
        {"step scale 0.9", [] { return mk_dca([](C, D p) { p.step_scale = 0.9; }); },
         "stepScaleInvalid|stepScale|1\u201310"},
        {"volume scale 11", [] { return mk_dca([](C, D p) { p.volume_scale = 11; }); },
         "volumeScaleInvalid|volumeScale|1\u201310"},
        {"tp 0", [] { return mk_dca([](C, D p) { p.tp_pct = 0; }); }, "tpInvalid|tpPct|0\u2013100"},
        {"short tp 100",
         [] {
             // A short profits from a falling price, so a target of 100 % would sit at 100 x (1 -
             // 1) = 0, a price that cannot be traded.
             return mk_dca([](C c, D p) {
                 c.side = Side::Short;
                 p.tp_pct = 100;
             });
         },
         "tpInvalid|tpPct|0\u2013100"},
        {"tp 150.5", [] { return mk_dca([](C, D p) { p.tp_pct = 150.5; }); },
         "tpInvalid|tpPct|0\u2013100"},
        {"futures tp 0.18", [] { return mk_dca([](C, D p) { p.tp_pct = 0.18; }); }, ""},
        {"futures tp 0.17", [] { return mk_dca([](C, D p) { p.tp_pct = 0.17; }); },
         "tpBelowFees|tpPct"},
        {"spot tp 0.43",
         [] {
             // Spot costs more than futures, so the floor is higher: 2 x (0.1 + 0.1 + 0.02) = 0.44
             // %. A target of 0.43 falls just short, while futures accept 0.18.
             return mk_dca([](C c, D p) {
                 c.market = MarketKind::Spot;
                 p.tp_pct = 0.43;
             });
         },
         "tpBelowFees|tpPct"},
        {"trailing 50", [] { return mk_dca([](C, D p) { p.trailing_pct = 50; }); },
         "trailingInvalid|trailingPct|0\u201350"},
        {"trailing equal to tp", [] { return mk_dca([](C, D p) { p.trailing_pct = 2; }); },
         "trailingAboveTp|trailingPct"},
        {"sl 100", [] { return mk_dca([](C, D p) { p.sl_pct = 100; }); },
         "slInvalid|slPct|0\u2013100"},
        {"step 2125, every safety order past the stop",
         [] { return mk_dca([](C, D p) { p.so_step_pct = 2125; }); },
         "soStepInvalid|soStepPct|0\u2013100"},
        {"margin stop before the first safety order",
         [] { return mk_dca([](C, D p) { p.so_step_pct = 25; }); },
         "dcaStopDropsAllSafetyOrders|stopMarginPct"},
        {"stop loss before the first safety order",
         [] {
             // The error names the stop that cuts the ladder off. With the margin stop cleared the
             // stop loss is the one left, so the field is slPct and not stopMarginPct as in the
             // row above.
             return mk_dca([](C, D p) {
                 p.stop_margin_pct.reset();
                 p.sl_pct = 2;
             });
         },
         "dcaStopDropsAllSafetyOrders|slPct"},
        {"no safety orders, nothing to drop",
         [] {
             // The 25 % step is refused two rows up because the stop comes before the first safety
             // order. With max_so = 0 there is nothing to drop and the same step passes.
             return mk_dca([](C, D p) {
                 p.max_so = 0;
                 p.so_step_pct = 25;
             });
         },
         ""},
        {"deepest order 100 % below",
         [] {
             // A step scale of 1 keeps the steps equal, so the orders sit 25, 50, 75 and 100 %
             // below the start and the last one has a price of 0. The margin stop is cleared
             // because a first step of 25 % trips the drop-all rule while it is set.
             return mk_dca([](C, D p) {
                 p.stop_margin_pct.reset();
                 p.max_so = 4;
                 p.so_step_pct = 25;
                 p.step_scale = 1;
             });
         },
         "ladderBelowZero|soStepPct"},
        {"ladder above budget",
         [] {
             // At 1x the orders need 600 + 500 = 1100, more than the budget of 1000.
             return mk_dca([](C, D p) {
                 fixed(p, 600, 500);
                 p.max_so = 1;
             });
         },
         "ladderExceedsBudget|budget"},
        {"small safety order",
         [] {
             // With fixed sizes the error names the order that is too small, here the safety order
             // of 4. The next row swaps the roles and gets baseOrder. With weights the sizes
             // follow from the budget, so there the field is budget.
             return mk_dca([](C, D p) {
                 fixed(p, 100, 4);
                 p.max_so = 2;
             });
         },
         "budgetBelowMinNotional|safetyOrder"},
        {"small base order",
         [] {
             return mk_dca([](C, D p) {
                 fixed(p, 4, 10);
                 p.max_so = 2;
             });
         },
         "budgetBelowMinNotional|baseOrder"},
        {"small budget, weights", [] { return mk_dca([](C c, D) { c.budget = 20; }); },
         "budgetBelowMinNotional|budget"},
        {"5x ladder past liquidation",
         [] {
             // Without a stop to close the position first, the deeper safety orders would lie
             // beyond the liquidation price at 5x and could never fill. The error points at maxSo.
             return mk_dca([](C c, D p) {
                 c.leverage = 5;
                 p.stop_margin_pct.reset();
             });
         },
         "ladderBeyondLiquidation|maxSo"},
        {"10x stop past liquidation",
         [] {
             // At 10x the margin is 10 % of the notional, so a move of about 10 % uses it up and a
             // 15 % stop loss would come too late. Setting max_so to 0 keeps the ladder rule out
             // of the way.
             return mk_dca([](C c, D p) {
                 c.leverage = 10;
                 p.stop_margin_pct.reset();
                 p.max_so = 0;
                 p.sl_pct = 15;
             });
         },
         "slBeyondLiquidation|slPct"},
        {"1 grid", [] { return mk_grid([](C, G g) { g.n_grids = 1; }); },
         "gridLevelsInvalid|nGrids|2\u2013100"},
        {"101 grids", [] { return mk_grid([](C, G g) { g.n_grids = 101; }); },
         "gridLevelsInvalid|nGrids|2\u2013100"},
        {"2 grids", [] { return mk_grid([](C, G g) { g.n_grids = 2; }); }, ""},
        {"100 grids", [] { return mk_grid([](C, G g) { g.n_grids = 100; }); }, ""},
        {"lower 100 %",
         [] { return mk_grid([](C, G g) { g.range = model::GridRange::relative(100, 8); }); },
         "gridRangeInvalid|range"},
        {"upper 1000 %",
         [] {
             // The upper side of a relative range can go far beyond 100 %, because the price has
             // no ceiling; a lower side of 100 % is refused because that bound would be 0. The
             // side is set to long since a neutral grid is refused on spot.
             return mk_grid([](C c, G g) {
                 c.market = MarketKind::Spot;
                 c.side = Side::Long;
                 g.range = model::GridRange::relative(8, 1000);
             });
         },
         ""},
        {"absolute upside down",
         [] { return mk_grid([](C, G g) { g.range = model::GridRange::absolute(110, 90); }); },
         "gridRangeInvalid|range"},
        {"stop out 51", [] { return mk_grid([](C, G g) { g.stop_out_pct = 51; }); },
         "stopOutInvalid|stopOutPct|0\u201350"},
        {"trailing up on neutral", [] { return mk_grid([](C, G g) { g.trailing_up = true; }); },
         "trailingUpLongOnly|trailingUp"},
        {"grid tp 0", [] { return mk_grid([](C, G g) { g.take_profit_pct = 0; }); },
         "gridTpInvalid|takeProfitPct"},
        {"trail limit at upper",
         [] {
             // The limit must lie above the upper bound; being equal to it is already refused. The
             // row does not turn trailing up on, so a limit is checked even when it is not in use.
             return mk_grid([](C, G g) {
                 g.range = model::GridRange::absolute(90, 110);
                 g.trail_up_limit = 110;
             });
         },
         "trailLimitInvalid|trailUpLimit"},
        {"spot 100 geometric levels over 10 %",
         [] {
             // From 90 to 110 in 100 geometric steps is (110 / 90)^(1/100) - 1, about 0.2 % a
             // step. That is too little at spot costs, while the next row passes with the same
             // grid at the lower futures costs.
             return mk_grid([](C c, G g) {
                 c.market = MarketKind::Spot;
                 c.side = Side::Long;
                 g.range = model::GridRange::relative(10, 10);
                 g.n_grids = 100;
             });
         },
         "gridStepBelowFees|nGrids"},
        {"futures 100 geometric levels over 10 %",
         [] {
             return mk_grid([](C, G g) {
                 g.range = model::GridRange::relative(10, 10);
                 g.n_grids = 100;
             });
         },
         ""},
        {"grid budget 50", [] { return mk_grid([](C c, G) { c.budget = 50; }); },
         "budgetBelowMinNotional|budget"},
        {"20x long grid without stop",
         [] {
             // 20x equals the default ceiling, so the leverage rules let it through and the grid's
             // own liquidation check decides. Clearing the margin stop leaves nothing to close the
             // position before liquidation within the band.
             return mk_grid([](C c, G g) {
                 c.side = Side::Long;
                 c.leverage = 20;
                 g.stop_margin_pct.reset();
             });
         },
         "gridLiqInsideBand|leverage"},
    };
    // Uses EXPECT so that one bad row does not hide the rest, and prints the row's description to
    // tell them apart. A config that passes returns no error, which is mapped to an empty string
    // to match the table.
    for (const auto& k : cases) {
        auto e = validate::validate(k.make(), k.ceiling);
        EXPECT_EQ(e ? e->text() : "", k.expect) << k.what;
    }
}

// The two optional parts behave differently in JSON: an absent detail drops its key, while an
// absent field is written as null. In the text form a detail without a field is dropped too,
// because it would otherwise read as the field.
TEST(StrategyValidation, ErrorJsonLeavesOutAnAbsentDetail) {
    validate::StrategyError e{"nameInvalid", "name", std::nullopt};
    EXPECT_EQ(Json(e).dump(), R"({"code":"nameInvalid","field":"name"})");
    validate::StrategyError d{"stopMarginPastLiquidation", "stopMarginPct", "77.9"};
    EXPECT_EQ(Json(d).dump(),
              R"({"code":"stopMarginPastLiquidation","field":"stopMarginPct","detail":"77.9"})");
    validate::StrategyError bare{"x", std::nullopt, "y"};
    EXPECT_EQ(bare.text(), "x");
    EXPECT_EQ(Json(bare).dump(), R"({"code":"x","field":null,"detail":"y"})");
}

TEST(StrategyValidation, MinBudgetFollowsTheSmallestOrder) {
    // No safety orders: the base order alone takes the whole budget.
    auto c = mk_dca([](StrategyConfig&, model::DcaParams& p) {
        p.stop_margin_pct.reset();
        p.max_so = 0;
    });
    EXPECT_EQ(validate::min_budget_at(c, 5), 5.0);
    // The result is rounded up to whole cents. Rounding 7.333 to the nearest cent would give 7.33,
    // and the base order would then miss the minimum it is meant to reach.
    EXPECT_EQ(validate::min_budget_at(c, 7.333), 7.34);
    // A minimum that is not a number falls back to 5 and does not spread into the result.
    EXPECT_EQ(validate::min_budget_at(c, NAN), 5.0);
    // Fixed sizes do not grow with the budget.
    auto f = mk_dca([](StrategyConfig&, model::DcaParams& p) {
        fixed(p, 100, 6);
        p.max_so = 1;
        p.so_step_pct = 2;
        p.stop_margin_pct.reset();
    });
    // Both sizes clear a minimum of 5, so the budget only has to hold the ladder: 100 + 6 = 106.
    // With a minimum of 7 the safety order of 6 is too small at every budget, so there is no
    // answer.
    EXPECT_EQ(validate::min_budget_at(f, 5), 106.0);
    EXPECT_EQ(validate::min_budget_at(f, 7), std::nullopt);
}

TEST(StrategyValidation, GridFiguresAtTheReferencePrice) {
    // Two arithmetic grids 90..110: levels 90, 100, 110; q = 1000 / 210.
    auto c = mk_grid([](StrategyConfig&, model::GridParams& g) {
        g.range = model::GridRange::absolute(90, 110);
        g.n_grids = 2;
        g.spacing = model::Spacing::Arith;
        g.stop_margin_pct.reset();
    });
    // The quantity is the same on each level, so the lowest price gives the smallest order: 4.7619
    // x 90 = 428.57.
    EXPECT_DOUBLE_EQ(validate::smallest_order_notional(c), 1000.0 / 210 * 90);
    // The budget at which 90 x q reaches 5.
    EXPECT_EQ(validate::min_budget_at(c, 5), std::ceil(5 * 210.0 / 90 * 100) / 100);
    // Neutral at the middle: the buy at 90 and the sell at 110.
    auto w = validate::grid_worst(Side::Neutral, {90, 100, 110}, 1000, 100, 1, 0);
    EXPECT_EQ(w.below, std::nullopt);  // 90 - 1000 < 0
    // One unit sold at 110 loses the whole 1000 when the price has risen by 1000, hence 1110. The
    // same distance below 90 would be a negative price, so that side has no value.
    EXPECT_DOUBLE_EQ(*w.above, 1110.0);
}

TEST(StrategyValidation, LiveCostRefusals) {
    auto c = mk_dca([](StrategyConfig&, model::DcaParams& p) { p.tp_pct = 0.25; });
    // A target of 0.25 % clears the ordinary futures floor of 0.18 but not the live one, which
    // assumes taker cost and slippage on both sides: 2 x 2 x 0.07 = 0.28. The text holds the
    // configured target and then the floor.
    EXPECT_EQ(validate::live_cost_refusal(c), "liveTpBelowTakerFees|0.25|0.28");
    EXPECT_EQ(validate::live_cost_refusal(dca_cfg()), std::nullopt);
    auto g = mk_grid([](StrategyConfig&, model::GridParams& p) {
        p.range = model::GridRange::relative(1, 1);
        p.n_grids = 20;
        p.spacing = model::Spacing::Arith;
    });
    // Steps of 0.1 at 99..101: the smallest gross step is 0.1/100.9 x 100 %.
    const double f = 0.1 / 100.9 * 100;
    char want[96];
    std::snprintf(want, sizeof want, "liveGridStepBelowTakerFees|%.3f|0.14", f - 0.14);
    EXPECT_EQ(validate::live_cost_refusal(g), std::string(want));
}

TEST(StrategyValidation, SlEstimateWithAndWithoutPrice) {
    auto c = mk_dca([](StrategyConfig&, model::DcaParams& p) {
        fixed(p, 100, 100);
        p.max_so = 1;
        p.so_step_pct = 2;
        p.stop_margin_pct.reset();
        p.sl_pct = 10;
    });
    auto none = validate::sl_estimate(c, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->stop_price, std::nullopt);
    // The loss assumes that both orders are filled: 10 % of 200 is 20, plus 0.14 of closing cost
    // makes 20.14, or 2.014 % of the 1000 budget. None of this needs a price, which is why an
    // estimate exists without one and only the stop price is missing.
    EXPECT_DOUBLE_EQ(none->loss_quote, 0.0007 * 200 + 10 * 200 / 100.0);
    EXPECT_DOUBLE_EQ(none->loss_pct_of_budget, none->loss_quote / 1000 * 100);
    auto at = validate::sl_estimate(c, 100);
    ASSERT_TRUE(at && at->avg_entry);
    // The stop is measured from the average entry and not from the first order's price, so a
    // filled safety order moves it. The tolerance allows for rounding in the two computations.
    EXPECT_NEAR(*at->stop_price, *at->avg_entry * 0.9, 1e-9);
    // A grid config has no stop-loss estimate, even when a price is given.
    EXPECT_EQ(validate::sl_estimate(grid_cfg(), 100), std::nullopt);
}
