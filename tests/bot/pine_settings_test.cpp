#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bot/model/pine_settings.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::bot::model::testing;

namespace {

std::string code_of(const Status& s) {
    return s ? std::string("<ok>") : s.error();
}

PineSettings valid() {
    PineSettings s;
    s.script = "//@version=5\nstrategy(\"x\")";
    s.symbols = {"BTCUSDT"};
    return s;
}

}  // namespace

TEST(BotModelPineSettings, DefaultsLiteral) {
    auto s = read_ok<PineSettings>("{}");
    EXPECT_EQ(s, PineSettings{});
    EXPECT_EQ(
        compact(s),
        R"({"name":"Pine","script":"","scriptHash":"","timeframe":"1h","symbols":[],"triggers":{},"inputs":{},)"
        R"("warmupBars":1000,"budgetUsdt":100.0,"maxSizeUsdt":50.0,"maxOpensPerDay":20,"stopPct":2.0,)"
        R"("takeProfitPct":4.0,"stopInput":null,"targetInput":null,"staleS":60,"priceGuardPct":0.5})");
    EXPECT_EQ(code_of(s.validate()), "pineScriptEmpty");
}

TEST(BotModelPineSettings, FullRecordRoundTrip) {
    const std::string text =
        R"({"name":"Trend","script":"plot close","scriptHash":"ab12","timeframe":"4h","symbols":["ETHUSDT","BTCUSDT"],)"
        R"("triggers":{"exit":"close","long":"buy","skip":"ignore"},"inputs":{"len":14,"src":"close","opt":{"b":[1,true]}},)"
        R"("warmupBars":300,"budgetUsdt":250.5,"maxSizeUsdt":25.0,"maxOpensPerDay":3,"stopPct":null,)"
        R"("takeProfitPct":10.0,"stopInput":"Stop %","targetInput":"Target","staleS":15,"priceGuardPct":1.0})";
    auto s = read_ok<PineSettings>(text);
    EXPECT_FALSE(s.stop_pct);
    EXPECT_EQ(s.stop_input, "Stop %");
    EXPECT_EQ(s.timeframe, PineTimeframe::H4);
    EXPECT_EQ(compact(s), text);
    EXPECT_EQ(round_trip(s), s);
}

TEST(BotModelPineSettings, TriggersInByteOrderInputsInReadOrder) {
    auto s = read_ok<PineSettings>(
        R"({"triggers": {"z": "sell", "A": "buy", "m": {"close": null}, "z": "buy"},
            "inputs": {"b": 1, "a": 2, "b": 3}})");
    EXPECT_NE(
        compact(s).find(R"(,"triggers":{"A":"buy","m":"close","z":"buy"},"inputs":{"b":3,"a":2},)"),
        std::string::npos)
        << compact(s);
}

TEST(BotModelPineSettings, MissingStopMeansTwoNullMeansNone) {
    EXPECT_EQ(read_ok<PineSettings>("{}").stop_pct, 2.0);
    auto none =
        read_ok<PineSettings>(R"({"script": "x", "symbols": ["BTCUSDT"], "stopPct": null})");
    EXPECT_FALSE(none.stop_pct);
    EXPECT_EQ(code_of(none.validate()), "pineStopRequired");
    none.stop_input = "Stop";
    EXPECT_EQ(code_of(none.validate()), "<ok>");
}

TEST(BotModelPineSettings, ReaderErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"script": null})", "invalid type: null, expected a string"},
        {R"({"timeframe": "2h"})", "unknown variant `2h`, expected one of `15m`, `1h`, `4h`, `1d`"},
        {R"({"symbols": "BTCUSDT"})", "invalid type: string \"BTCUSDT\", expected a sequence"},
        {R"({"symbols": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"triggers": {"a": "hold"}})",
         "unknown variant `hold`, expected one of `buy`, `sell`, `close`, `ignore`"},
        {R"({"inputs": []})", "invalid type: sequence, expected a map"},
        {R"({"warmupBars": -300})", "invalid value: integer `-300`, expected u32"},
        {R"({"stopPct": "2"})", "invalid type: string \"2\", expected f64"},
        {R"({"stopInput": 3})", "invalid type: integer `3`, expected a string"},
        {R"({"staleS": 60, "staleS": 60})", "duplicate field `staleS`"},
        {R"(["a","","","1h",[],{},{},1000,1,1,1,null,null,null,null,60,0.5,1])",
         "invalid length 18, expected fewer elements in array"},
        {"1", "invalid type: integer `1`, expected struct PineSettings"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<PineSettings>(input), message) << input;
    auto arr = read_ok<PineSettings>(R"(["Short", "s"])");
    EXPECT_EQ(arr.name, "Short");
    EXPECT_EQ(arr.warmup_bars, 1000u);
}

TEST(BotModelPineSettings, ValidateBoundaries) {
    struct Case {
        std::function<void(PineSettings&)> set;
        std::string code;
    };
    auto symbols = [](int n, std::string s) {
        return std::vector<std::string>(static_cast<size_t>(n), s);
    };
    auto triggers = [](size_t n) {
        std::map<std::string, PineAction> m;
        for (size_t i = 0; i < n; ++i) m["t" + std::to_string(i)] = PineAction::Buy;
        return m;
    };
    const Case cases[] = {
        {[](PineSettings&) {}, "<ok>"},
        {[](PineSettings& s) { s.name = " \u00A0"; }, "pineBotNameInvalid"},
        {[](PineSettings& s) { s.name = std::string(41, 'n'); }, "pineBotNameInvalid"},
        {[](PineSettings& s) { s.name = std::string(40, 'n'); }, "<ok>"},
        {[](PineSettings& s) { s.script = " \n\t\r\n "; }, "pineScriptEmpty"},
        {[](PineSettings& s) { s.script = std::string(512000, 'x'); }, "<ok>"},
        {[](PineSettings& s) { s.script = std::string(512001, 'x'); }, "pineScriptTooLarge|500"},
        {[](PineSettings& s) { s.symbols.clear(); }, "pineSymbolsMin|1"},
        {[&](PineSettings& s) { s.symbols = symbols(11, "bad"); }, "pineSymbolsMax|10"},
        {[&](PineSettings& s) { s.symbols = symbols(10, "BTCUSDT"); }, "<ok>"},
        {[](PineSettings& s) {
             s.symbols = {"BTCUSDT", "1000PEPEUSDT"};
         },
         "<ok>"},
        {[](PineSettings& s) { s.symbols = {"USDT"}; }, "pineSymbolInvalid|USDT"},
        {[](PineSettings& s) {
             s.symbols = {"BTCUSDT", "ethusdt"};
         },
         "pineSymbolInvalid|ethusdt"},
        {[](PineSettings& s) { s.symbols = {"BTC-USDT"}; }, "pineSymbolInvalid|BTC-USDT"},
        {[](PineSettings& s) { s.symbols = {"BTCUSDC"}; }, "pineSymbolInvalid|BTCUSDC"},
        {[](PineSettings& s) { s.symbols = {" BTCUSDT"}; }, "pineSymbolInvalid| BTCUSDT"},
        {[&](PineSettings& s) { s.triggers = triggers(256); }, "<ok>"},
        {[&](PineSettings& s) { s.triggers = triggers(257); }, "pineTriggerMapInvalid"},
        {[](PineSettings& s) {
             s.triggers = {{std::string(64, 'k'), PineAction::Ignore}};
         },
         "<ok>"},
        {[](PineSettings& s) {
             s.triggers = {{std::string(65, 'k'), PineAction::Buy}};
         },
         "pineTriggerMapInvalid"},
        {[](PineSettings& s) {
             s.triggers = {{"   ", PineAction::Buy}};
         },
         "pineTriggerMapInvalid"},
        {[](PineSettings& s) { s.warmup_bars = 299; }, "pineWarmupRange|300\u20135000"},
        {[](PineSettings& s) { s.warmup_bars = 5001; }, "pineWarmupRange|300\u20135000"},
        {[](PineSettings& s) { s.warmup_bars = 300; }, "<ok>"},
        {[](PineSettings& s) { s.warmup_bars = 5000; }, "<ok>"},
        {[](PineSettings& s) { s.budget_usdt = 0; }, "pineBudgetInvalid"},
        {[](PineSettings& s) { s.budget_usdt = NAN; }, "pineBudgetInvalid"},
        {[](PineSettings& s) { s.max_size_usdt = 4.99; }, "pineMaxSizeInvalid|5"},
        {[](PineSettings& s) {
             s.max_size_usdt = 5;
             s.budget_usdt = 1;
         },
         "<ok>"},
        {[](PineSettings& s) { s.max_opens_per_day = 0; }, "pineOpensPerDayRange|1\u2013200"},
        {[](PineSettings& s) { s.max_opens_per_day = 201; }, "pineOpensPerDayRange|1\u2013200"},
        {[](PineSettings& s) { s.stop_pct = 0.1; }, "<ok>"},
        {[](PineSettings& s) { s.stop_pct = 50; }, "<ok>"},
        {[](PineSettings& s) { s.stop_pct = 0.09; }, "pineStopRange|0.1\u201350"},
        {[](PineSettings& s) { s.stop_pct = 50.01; }, "pineStopRange|0.1\u201350"},
        {[](PineSettings& s) { s.stop_pct = NAN; }, "pineStopRange|0.1\u201350"},
        {[](PineSettings& s) { s.take_profit_pct = 1000; }, "<ok>"},
        {[](PineSettings& s) { s.take_profit_pct = 1000.5; }, "pineTargetRange|0.1\u20131000"},
        {[](PineSettings& s) {
             s.stop_pct.reset();
             s.stop_input = "   ";
         },
         "pineStopRequired"},
        {[](PineSettings& s) {
             s.stop_pct.reset();
             s.stop_input = "No such input";
         },
         "<ok>"},
        {[](PineSettings& s) { s.take_profit_pct.reset(); }, "pineTargetRequired"},
        {[](PineSettings& s) {
             s.take_profit_pct.reset();
             s.target_input = "T";
         },
         "<ok>"},
        {[](PineSettings& s) { s.stale_s = 14; }, "pineStaleRange|15\u2013300"},
        {[](PineSettings& s) { s.stale_s = 301; }, "pineStaleRange|15\u2013300"},
        {[](PineSettings& s) { s.price_guard_pct = 0; }, "pinePriceGuardRange|0\u201310"},
        {[](PineSettings& s) { s.price_guard_pct = 10.01; }, "pinePriceGuardRange|0\u201310"},
        {[](PineSettings& s) { s.price_guard_pct = 10; }, "<ok>"},
        // First failure only.
        {[](PineSettings& s) {
             s.name = "";
             s.symbols.clear();
         },
         "pineBotNameInvalid"},
        {[](PineSettings& s) {
             s.script = std::string(512001, 'x');
             s.symbols.clear();
         },
         "pineScriptTooLarge|500"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto s = valid();
        cases[i].set(s);
        EXPECT_EQ(code_of(s.validate()), cases[i].code) << "case " << i;
    }
}

TEST(BotModelPineSettings, SameScriptTerms) {
    auto base = valid();
    base.script_hash = "h1";
    base.symbols = {"BTCUSDT", "ETHUSDT"};
    base.triggers = {{"long", PineAction::Buy}};
    base.inputs = Json::parse(R"({"a": 1, "b": {"x": 1, "y": [1, 2]}})");
    struct Case {
        std::function<void(PineSettings&)> change;
        bool same;
    };
    const Case cases[] = {
        {[](PineSettings& s) {
             s.name = "Other";
             s.script = "different text";
             s.budget_usdt = 1;
             s.max_size_usdt = 9;
             s.max_opens_per_day = 1;
             s.stale_s = 20;
             s.price_guard_pct = 3;
             s.warmup_bars = 400;
         },
         true},
        {[](PineSettings& s) {
             s.inputs = Json::parse(R"({"b": {"y": [1, 2], "x": 1}, "a": 1.0})");
         },
         true},
        {[](PineSettings& s) { s.inputs = Json::parse(R"({"a": 1, "b": {"x": 1, "y": [2, 1]}})"); },
         false},
        {[](PineSettings& s) { s.inputs = Json::parse(R"({"a": 1})"); }, false},
        {[](PineSettings& s) {
             s.symbols = {"ETHUSDT", "BTCUSDT"};
         },
         false},
        {[](PineSettings& s) { s.script_hash = "h2"; }, false},
        {[](PineSettings& s) { s.triggers["long"] = PineAction::Sell; }, false},
        {[](PineSettings& s) { s.triggers["exit"] = PineAction::Close; }, false},
        {[](PineSettings& s) { s.timeframe = PineTimeframe::D1; }, false},
        {[](PineSettings& s) { s.stop_pct.reset(); }, false},
        {[](PineSettings& s) { s.take_profit_pct = 4.5; }, false},
        {[](PineSettings& s) { s.stop_input = "Stop"; }, false},
        {[](PineSettings& s) { s.target_input = ""; }, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto other = base;
        cases[i].change(other);
        EXPECT_EQ(PineSettings::same_script_terms(base, other), cases[i].same) << "case " << i;
        EXPECT_EQ(PineSettings::same_script_terms(other, base), cases[i].same) << "case " << i;
    }
    auto nan_stop = base;
    nan_stop.stop_pct = NAN;
    EXPECT_FALSE(PineSettings::same_script_terms(nan_stop, nan_stop));
}
