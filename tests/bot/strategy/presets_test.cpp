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
    Json j = Json::object();
    j["id"] = p.id;
    j["verdict"] = p.verdict;
    j["failReasons"] = p.fail_reasons;
    j["situation"] = p.situation;
    j["note"] = p.note ? Json(*p.note) : Json(nullptr);
    j["config"] = p.config;
    j["capitalModel"] = p.capital_model;
    j["universe"] = p.universe;
    return j;
}

const char* const kExclude =
    R"(["USDCUSDT","BTCDOMUSDT","FDUSDUSDT","TUSDUSDT","BUSDUSDT","USDPUSDT","DEFIUSDT"])";

std::string universe(const char* rule, int rank_from, int top_n) {
    return std::string(R"({"rule":")") + rule + R"(","rankFrom":)" + std::to_string(rank_from) +
           R"(,"topN":)" + std::to_string(top_n) +
           R"(,"volumeWindowDays":90,"reselect":"monthly","exclude":)" + kExclude + "}";
}

}  // namespace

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
    EXPECT_EQ(compact(stored(presets::all().front())),
              compact(stored(presets::dca_long_classic())));
}

// One line per preset: the fields of the preset table, the parameters that
// differ and the universe.
TEST(BuiltinPresets, AllThirteenGolden) {
    const std::string top = universe("topUsdtPerpsByQuoteVolume", 1, 5);
    auto dca = [](const char* rest) {
        return std::string(R"({"kind":"dca","baseOrder":null,"safetyOrder":null,)"
                           R"("baseWeight":1.0,"safetyWeight":1.0,)") +
               rest +
               R"(,"trailingPct":null,"slPct":null,"maxDurationMin":null,)"
               R"("stopMarginPct":20.0})";
    };
    auto grid = [](const char* range, const char* rest) {
        return std::string(R"({"kind":"grid","range":{"type":"relative",)") + range +
               R"(},"nGrids":)" + rest + R"(,"stopMarginPct":20.0})";
    };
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
        got.push_back(p.id + "|" + p.config.name + "|" + j["config"]["side"].get<std::string>() +
                      "|" + p.verdict + "|" + compact(j["failReasons"]) + "|" + p.situation + "|" +
                      p.capital_model + "|" + compact(j["note"]) + "|" +
                      compact(j["config"]["params"]) + "|" + compact(p.universe));
    }
    EXPECT_EQ(got, want);
}

TEST(BuiltinPresets, SharedTemplateAndKinds) {
    const auto a = presets::all();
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
        EXPECT_EQ(p.fail_reasons.empty(), p.verdict != "failed");
    }
    // Fixed data: two calls give the same bytes.
    std::string first, second;
    for (const auto& p : a) first += compact(stored(p));
    for (const auto& p : presets::all()) second += compact(stored(p));
    EXPECT_EQ(first, second);

    const auto kinds = presets::kinds();
    ASSERT_EQ(kinds.size(), 13u);
    EXPECT_EQ(kinds[0], (std::pair<std::string, std::string>{"dca_long_classic", "dca"}));
    EXPECT_EQ(kinds[8], (std::pair<std::string, std::string>{"grid_neutral", "grid"}));
    EXPECT_EQ(kinds[12], (std::pair<std::string, std::string>{"dca_long_steady", "dca"}));
}
