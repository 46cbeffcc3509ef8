/*
 * Pins the built-in presets and their simulation studies as literal text. Each preset goes through
 * stored(), or its history is read directly, and compact() turns the result into a string that is
 * compared with a golden written out by hand. Because whole strings and whole lists are compared,
 * a changed number, key name, key order or preset position fails a test. The first test spells out
 * one preset in full, the table tests give each preset one line, and another checks the rules that
 * hold across the list. An intended change to a preset or a study therefore has to be made in its
 * golden line as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/strategy/presets.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using vorlo::bot::strategy::testing::compact;

namespace {

// The stored fields of a preset as the page sees them, without the values
// computed per request.
Json stored(const presets::Preset& p) {
    // Keys are added in the order the golden text lists them, so moving an assignment breaks the
    // string comparison even when the values are unchanged.
    Json j = Json::object();
    j["id"] = p.id;
    j["verdict"] = p.verdict;
    j["failReasons"] = p.fail_reasons;
    j["situation"] = p.situation;
    // An absent note is written as an explicit null, since the golden expects "note":null and not
    // a missing key. Both branches are wrapped in Json because the conditional operator needs a
    // common type.
    j["note"] = p.note ? Json(*p.note) : Json(nullptr);
    j["config"] = p.config;
    j["capitalModel"] = p.capital_model;
    j["universe"] = p.universe;
    return j;
}

// This is a finished JSON array that universe() splices in without quotes, so the order of its
// entries and the lack of spaces are part of what the goldens compare.
const char* const kExclude =
    R"(["USDCUSDT","BTCDOMUSDT","FDUSDUSDT","TUSDUSDT","BUSDUSDT","USDPUSDT","DEFIUSDT"])";

// Builds the expected universe text by joining strings. For example, universe("btcOnly", 1, 1)
// starts with {"rule":"btcOnly","rankFrom":1,"topN":1 and then adds the window, reselect and
// exclude values, which are the same for each preset. The rule is not escaped, so it must not
// contain quotes or backslashes.
std::string universe(const char* rule, int rank_from, int top_n) {
    return std::string(R"({"rule":")") + rule + R"(","rankFrom":)" + std::to_string(rank_from) +
           R"(,"topN":)" + std::to_string(top_n) +
           R"(,"volumeWindowDays":90,"reselect":"monthly","exclude":)" + kExclude + "}";
}

}  // namespace

// Spells out one complete preset, including the config fields that the one-line table below leaves
// out, such as restart, maxDrawdownPct and budget.
TEST(BuiltinPresets, ClassicGolden) {
    EXPECT_EQ(
        compact(stored(presets::dca_long_classic())),
        R"({"id":"dca_long_classic","verdict":"presetReady","failReasons":[],)"
        R"("situation":"bullMajors","note":null,"config":{"schemaVersion":1,)"
        R"("name":"DCA Long Classic","exchangeId":"binance","market":"futures","symbol":"",)"
        R"("side":"long","budget":1000.0,"leverage":1,"start":{"type":"immediately"},)"
        R"("restart":{"cooldownMin":0,"maxCycles":null,"afterStop":true,)"
        R"("afterLiquidation":false,"priceBand":null,"endAtMs":null},"maxDrawdownPct":null,)"
        R"("pauseOnBtcBreak":false,"portfolioBreaker":false,"params":{"kind":"dca",)"
        R"("baseOrder":null,"safetyOrder":null,"baseWeight":1.0,"safetyWeight":1.0,"maxSo":8,)"
        R"("soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2.0,"trailingPct":null,)"
        R"("slPct":null,"maxDurationMin":null,"stopMarginPct":20.0},)"
        R"("presetId":"dca_long_classic"},"capitalModel":"botPerSymbolMonth","universe":)" +
            universe("topUsdtPerpsByQuoteVolume", 1, 5) + "}");
    // The classic has to stay first in the list, because the study test further down reads its
    // history through front().
    EXPECT_EQ(compact(stored(presets::all().front())),
              compact(stored(presets::dca_long_classic())));
}

// One line per preset: the fields of the preset table, the parameters that
// differ and the universe.
TEST(BuiltinPresets, AllThirteenGolden) {
    // Eleven of the thirteen presets share this universe. Only dca_long_btc and dca_long_alts use
    // their own.
    const std::string top = universe("topUsdtPerpsByQuoteVolume", 1, 5);
    // Wraps the five parameters that vary between DCA presets in the ones that don't. The argument
    // must run from maxSo to tpPct in written order, without a leading or trailing comma, because
    // the text on both sides already supplies them.
    auto dca = [](const char* rest) {
        return std::string(R"({"kind":"dca","baseOrder":null,"safetyOrder":null,)"
                           R"("baseWeight":1.0,"safetyWeight":1.0,)") +
               rest +
               R"(,"trailingPct":null,"slPct":null,"maxDurationMin":null,)"
               R"("stopMarginPct":20.0})";
    };
    // The second argument starts with the bare value of nGrids, as in 20,"spacing":"geom", because
    // the key itself is already in the wrapper.
    auto grid = [](const char* range, const char* rest) {
        return std::string(R"({"kind":"grid","range":{"type":"relative",)") + range +
               R"(},"nGrids":)" + rest + R"(,"stopMarginPct":20.0})";
    };
    // The columns are id, name, side, verdict, fail reasons, situation, capital model, note,
    // params and universe, in the order the loop below joins them. The note column is JSON text,
    // so a missing note reads null and a present one keeps its quotes, as in the last row.
    const std::vector<std::string> want = {
        R"(dca_long_classic|DCA Long Classic|long|presetReady|[]|bullMajors|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":8,"soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2.0)") +
            "|" + top,
        R"(dca_long_safe|DCA Long Wide|long|presetReady|[]|uncertainMajors|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":10,"soStepPct":2.5,"stepScale":1.2,"volumeScale":1.3,"tpPct":1.5)") +
            "|" + top,
        R"(dca_long_quick|DCA Long Quick|long|failed|["negativeSplit"]|quickMajors|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":5,"soStepPct":1.5,"stepScale":1.2,"volumeScale":1.5,"tpPct":1.0)") +
            "|" + top,
        R"(dca_long_btc|DCA Long BTC|long|failed|["negativeSplit"]|btcOnly|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":6,"soStepPct":2.0,"stepScale":1.3,"volumeScale":1.4,"tpPct":1.5)") +
            "|" + universe("btcOnly", 1, 1),
        R"(dca_long_alts|DCA Long Alts|long|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive"]|volatileAlts|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":8,"soStepPct":3.0,"stepScale":1.3,"volumeScale":1.4,"tpPct":3.0)") +
            "|" + universe("topUsdtPerpsByQuoteVolume", 6, 15),
        R"(dca_long_stop|DCA Long Stop|long|failed|["negativeSplit","monthsNotAllPositive"]|limitedLoss|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":6,"soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2.0)") +
            "|" + top,
        R"(dca_short_classic|DCA Short Classic|short|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive","liquidations"]|bearMajors|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":6,"soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2.0)") +
            "|" + top,
        R"(dca_short_safe|DCA Short Wide|short|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive","liquidations"]|bearMajorsSafe|botPerSymbolMonth|null|)" +
            dca(R"("maxSo":8,"soStepPct":3.5,"stepScale":1.4,"volumeScale":1.3,"tpPct":1.5)") +
            "|" + top,
        R"(grid_neutral|Grid Neutral|neutral|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive"]|rangeWide|botPerSymbolMonth|null|)" +
            grid(
                R"("lowerPct":10.0,"upperPct":10.0)",
                R"(20,"spacing":"geom","stopOutPct":null,"trailingUp":false,"trailUpLimit":null,"takeProfitPct":null,"maxDurationMin":20160)") +
            "|" + top,
        R"(grid_neutral_tight|Grid Neutral Tight|neutral|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive"]|rangeTight|botPerSymbolMonth|null|)" +
            grid(
                R"("lowerPct":5.0,"upperPct":5.0)",
                R"(20,"spacing":"geom","stopOutPct":null,"trailingUp":false,"trailUpLimit":null,"takeProfitPct":null,"maxDurationMin":10080)") +
            "|" + top,
        R"(grid_long_trail|Grid Long Trailing|long|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive"]|slowUptrend|botPerSymbolMonth|null|)" +
            grid(
                R"("lowerPct":15.0,"upperPct":10.0)",
                R"(15,"spacing":"geom","stopOutPct":null,"trailingUp":true,"trailUpLimit":null,"takeProfitPct":null,"maxDurationMin":43200)") +
            "|" + top,
        R"(grid_short|Grid Short|short|failed|["negativeSplit","ciIncludesZero","monthsNotAllPositive"]|slowDowntrend|botPerSymbolMonth|null|)" +
            grid(
                R"("lowerPct":10.0,"upperPct":10.0)",
                R"(20,"spacing":"geom","stopOutPct":null,"trailingUp":false,"trailUpLimit":null,"takeProfitPct":null,"maxDurationMin":20160)") +
            "|" + top,
        R"(dca_long_steady|DCA Long Steady|long|underReview|[]|risingMajors|botPerSymbolMonthEnd|"dca_long_steady"|)" +
            dca(R"("maxSo":8,"soStepPct":2.0,"stepScale":1.3,"volumeScale":1.6,"tpPct":1.5)") +
            "|" + top,
    };
    std::vector<std::string> got;
    for (const auto& p : presets::all()) {
        const Json j = stored(p);
        // The side is read back from the JSON so that the row holds its written name and not the
        // enum value. Id, name, verdict, situation and capital model are plain strings and go in
        // unquoted.
        got.push_back(p.id + "|" + p.config.name + "|" + j["config"]["side"].get<std::string>() +
                      "|" + p.verdict + "|" + compact(j["failReasons"]) + "|" + p.situation + "|" +
                      p.capital_model + "|" + compact(j["note"]) + "|" +
                      compact(j["config"]["params"]) + "|" + compact(p.universe));
    }
    // Comparing whole vectors also checks the number of presets and their order, which the indexes
    // into kinds() in the next test rely on.
    EXPECT_EQ(got, want);
}

TEST(BuiltinPresets, SharedTemplateAndKinds) {
    const auto a = presets::all();
    // Rebuilding each config from its name, id, side and params must give the same text, so these
    // four are the only places where a preset may differ from the template. The loop holds the
    // classic to this as well. A new preset that needs another budget, leverage or restart rule
    // would fail here.
    for (const auto& p : a) {
        const auto& c = p.config;
        EXPECT_EQ(c.symbol, "") << p.id;
        EXPECT_EQ(c.budget, 1000.0);
        EXPECT_EQ(c.leverage, 1);
        EXPECT_EQ(c.market, model::MarketKind::Futures);
        EXPECT_EQ(c.exchange_id, "binance");
        EXPECT_EQ(c.preset_id, p.id);
        // Every preset but the classic starts from the template.
        EXPECT_EQ(compact(c), compact(presets::template_config(c.name, p.id, c.side, c.params)));
        EXPECT_EQ(p.note.has_value(), p.id == "dca_long_steady");
        // Reasons and verdict must agree in both directions: a failed preset names at least one
        // reason, while presetReady and underReview carry none.
        EXPECT_EQ(p.fail_reasons.empty(), p.verdict != "failed");
    }
    // Fixed data: two calls give the same bytes.
    std::string first, second;
    for (const auto& p : a) first += compact(stored(p));
    for (const auto& p : presets::all()) second += compact(stored(p));
    EXPECT_EQ(first, second);

    const auto kinds = presets::kinds();
    // This has to be an ASSERT, because the lines below index up to 12 and would read past the end
    // of a shorter list.
    ASSERT_EQ(kinds.size(), 13u);
    EXPECT_EQ(kinds[0], (std::pair<std::string, std::string>{"dca_long_classic", "dca"}));
    // The indexes sample the places where the kind changes: eight DCA presets fill 0 to 7, four
    // grids fill 8 to 11, and the last DCA preset follows at 12.
    EXPECT_EQ(kinds[8], (std::pair<std::string, std::string>{"grid_neutral", "grid"}));
    EXPECT_EQ(kinds[12], (std::pair<std::string, std::string>{"dca_long_steady", "dca"}));
}

// Covers the two shapes a study can take: the classic has three splits and a recheck but a null
// monthEnd, while the steady preset has no splits and keeps its results in monthEnd.
TEST(PresetStudies, ClassicAndSteadyGolden) {
    const auto all = presets::all();
    EXPECT_EQ(compact(all.front().history),
              R"({"label":"historicalSimulation","simulator":"botsim","barInterval":"1h",)"
              R"("makerFeePct":0.02,"takerFeePct":0.05,"slippagePct":0.02,)"
              R"("fillRule":"conservativeIntrabar","splits":[)"
              R"({"split":"train","meanPerBotMonthPct":2.93,"ci95LowPct":2.34,"ci95HighPct":3.44,)"
              R"("monthsPositive":7,"months":7,"oneBotReturnPerDayPct":0.054},)"
              R"({"split":"valid","meanPerBotMonthPct":1.86,"ci95LowPct":0.82,"ci95HighPct":2.96,)"
              R"("monthsPositive":7,"months":7,"oneBotReturnPerDayPct":0.022},)"
              R"({"split":"test","meanPerBotMonthPct":1.9,"ci95LowPct":1.38,"ci95HighPct":2.44,)"
              R"("monthsPositive":8,"months":8,"oneBotReturnPerDayPct":0.038}],)"
              R"("testBots":40,"testShareBotsPositive":1.0,"testWorstBotDrawdownPct":-20.7,)"
              R"("testMeanAtTaker010Pct":1.95,"testSignTestP":0.0039,"bonferroniBar":0.00625,)"
              R"("oneBotWorstDrawdownPct":-46.8,"oneBotMedianDrawdownPct":-16.6,"maxDealDays":329,)"
              R"("openDealsAtDataEnd":5,"liquidations":0,"stoppedDeals":0,"recheck":{)"
              R"("runOn":"2026-10-09","testWindowEnd":"2026-09-27","partialMonth":"2026-10",)"
              R"("partialMonthDays":8.5,"partialMonthMeanPct":-0.44,"nextRead":"2026-11-01"},)"
              R"("monthEnd":null})");
    EXPECT_EQ(all.back().id, "dca_long_steady");
    // Figures this study doesn't have are written as null, yet liquidations and stoppedDeals stay
    // 0. The monthEnd numbers hang together: firstMonth to lastMonth, both included, make 23
    // months, and 23 months times the five symbols of its universe give 115 botMonths.
    EXPECT_EQ(compact(all.back().history),
              R"({"label":"historicalSimulation","simulator":"botsim","barInterval":"1h",)"
              R"("makerFeePct":0.02,"takerFeePct":0.05,"slippagePct":0.02,)"
              R"("fillRule":"conservativeIntrabar","splits":[],"testBots":null,)"
              R"("testShareBotsPositive":null,"testWorstBotDrawdownPct":null,)"
              R"("testMeanAtTaker010Pct":null,"testSignTestP":null,"bonferroniBar":null,)"
              R"("oneBotWorstDrawdownPct":null,"oneBotMedianDrawdownPct":null,"maxDealDays":null,)"
              R"("openDealsAtDataEnd":null,"liquidations":0,"stoppedDeals":0,"recheck":null,)"
              R"("monthEnd":{"runOn":"2026-11-26","firstMonth":"2024-12","lastMonth":"2026-10",)"
              R"("months":23,"monthsPositive":20,"botMonths":115,"meanPerBotMonthPct":0.64,)"
              R"("worstMonth":"2026-01","worstMonthPct":-2.88,"worstBotDrawdownPct":-14.9,)"
              R"("liquidatedBots":0,"liquidatedBotsIfLeftOpen":0,"referenceId":"dca_long_classic",)"
              R"("referenceMeanPct":0.53,"monthsAheadOfReference":11}})");
}

// One line per study: the scalars of the study table and each split's mean.
TEST(PresetStudies, EveryStudyGolden) {
    std::vector<std::string> got;
    for (const auto& p : presets::all()) {
        Json h = p.history;
        std::string line = p.id;
        // The order of these names fixes the first nine columns after the id in each expected
        // line.
        for (const char* k :
             {"testBots", "testShareBotsPositive", "testWorstBotDrawdownPct", "testSignTestP",
              "bonferroniBar", "maxDealDays", "openDealsAtDataEnd", "liquidations", "stoppedDeals"})
            line += " " + compact(h[k]);
        // Each split adds mean[low,high]positive/months. An empty split list adds nothing, which
        // is why the dca_long_steady line goes straight from its counters to the dash.
        for (const auto& s : h["splits"])
            line += " " + compact(s["meanPerBotMonthPct"]) + "[" + compact(s["ci95LowPct"]) + "," +
                    compact(s["ci95HighPct"]) + "]" + compact(s["monthsPositive"]) + "/" +
                    compact(s["months"]);
        // Only the presence of a recheck is shown here, not its contents.
        line += h["recheck"].is_null() ? " -" : " recheck";
        got.push_back(line);
    }
    // The sign test column follows from the months of the last split. With 8 of 8 positive it is
    // 1/256 = 0.0039, and with 6 of 8 it is (28+8+1)/256 = 0.1445. The bar is 0.05/8 = 0.00625 for
    // the classic and 0.05/12 = 0.00417 for the other rows that have one. So 8 of 8 is below
    // either bar, and a change to the months needs a matching change to this column.
    const std::vector<std::string> want = {
        "dca_long_classic 40 1.0 -20.7 0.0039 0.00625 329 5 0 0 2.93[2.34,3.44]7/7 "
        "1.86[0.82,2.96]7/7 1.9[1.38,2.44]8/8 recheck",
        "dca_long_safe 40 1.0 -15.8 0.0039 0.00417 330 3 0 0 2.19[1.74,2.57]7/7 "
        "1.69[1.24,2.17]7/7 1.45[1.08,1.84]8/8 recheck",
        "dca_long_quick 40 0.975 -38.2 0.0039 0.00417 654 17 0 0 -0.24[-5.93,5.32]4/7 "
        "-6.84[-21.01,3.16]3/7 5.63[4.28,7.01]8/8 -",
        "dca_long_btc 8 1.0 -16.0 0.0039 0.00417 339 2 0 0 3.04[2.26,3.86]7/7 "
        "-0.58[-4.99,1.89]6/7 1.94[1.33,2.55]8/8 -",
        "dca_long_alts 80 0.887 -97.2 0.9648 0.00417 663 26 0 0 1.28[-5.61,5.18]6/7 "
        "0.16[-3.87,3.4]5/7 -2.89[-6.38,0.47]2/8 -",
        "dca_long_stop 40 0.925 -26.9 0.1445 0.00417 106 4 0 16 2.82[0.27,5.27]6/7 "
        "-2.87[-10.18,3.31]4/7 2.06[0.12,3.7]6/8 -",
        "dca_short_classic 40 0.675 -100.4 0.8555 0.00417 226 11 4 0 1.7[-6.58,8.8]5/7 "
        "4.75[4.07,5.48]7/7 -8.61[-20.47,0.87]3/8 -",
        "dca_short_safe 40 0.625 -100.0 0.8555 0.00417 220 13 2 0 3.07[2.33,3.69]7/7 "
        "2.06[1.73,2.46]7/7 -6.72[-15.03,-0.14]3/8 -",
        "grid_neutral 40 0.475 -34.1 0.6367 0.00417 14 3 0 264 -3.0[-5.7,-0.48]2/7 "
        "-2.62[-5.56,0.21]2/7 -2.43[-5.92,0.85]4/8 -",
        "grid_neutral_tight 40 0.325 -50.2 1.0 0.00417 7 0 0 891 -12.13[-16.41,-7.99]0/7 "
        "-8.68[-10.65,-6.83]0/7 -6.26[-10.32,-2.72]0/8 -",
        "grid_long_trail 40 0.6 -40.1 0.3633 0.00417 30 4 0 98 -5.38[-13.09,0.11]3/7 "
        "-5.01[-12.32,2.09]2/7 1.22[-6.64,8.17]5/8 -",
        "grid_short 40 0.375 -48.4 0.9648 0.00417 14 3 0 264 -1.26[-5.04,3.3]2/7 "
        "-0.33[-7.25,6.06]4/7 -5.05[-11.38,0.09]2/8 -",
        "dca_long_steady null null null null null null null 0 0 -",
    };
    // These lines also back the fail reasons in the preset table. A mean below zero in one of the
    // splits goes with negativeSplit, while ciIncludesZero goes with a test low bound below zero
    // and monthsNotAllPositive with fewer than 8 of 8 test months. That is why dca_long_btc, whose
    // valid mean is -0.58 but whose test split is positive throughout, has negativeSplit alone.
    EXPECT_EQ(got, want);
}
