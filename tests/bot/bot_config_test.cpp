/*
 * Pins down how a bot configuration is read, written, given defaults and validated. Reading and
 * writing are checked against literal JSON and exact error texts, so key order, number format and
 * wording are all part of the contract. Validation is separate from storing: validate applies the
 * trading rules, while to_stored_text refuses values that the reader could not take back. Most
 * tests start from kMinimal or from BotConfig::new_default and change only what the case needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bot/model/bot_config.h"
#include "model_test_util.h"
#include "platform/command/registry.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::bot::model::testing;

namespace {

// Turns a Status into text, so that one table can hold both passing cases, as "<ok>", and error
// codes.
std::string code_of(const Status& s) {
    return s ? std::string("<ok>") : s.error();
}

// Holds just the five fields that have no default when read. ReaderErrors cuts off the last
// character to append more fields, so the text must end with the closing brace.
const std::string kMinimal =
    R"({"kind":"futures","exchangeId":"binance","maxPositions":2,"capital":100,"leverage":5})";

}  // namespace

// Defaults for missing fields are not those of new_default: a stored object without sizing reads
// as Fixed, while a new futures bot starts with Risk. Changing the read default would change the
// meaning of stored texts that lack the field.
TEST(BotModelConfig, MinimalStoredObjectTakesTheMissingDefaults) {
    auto c = read_ok<BotConfig>(kMinimal);
    EXPECT_FALSE(c.min_confidence);
    EXPECT_FALSE(c.direction);
    EXPECT_FALSE(c.max_loss_pct);
    EXPECT_TRUE(c.symbols.empty() && c.combos.empty() && c.engines.empty() &&
                c.take_profit_overrides.empty());
    EXPECT_FALSE(c.live);
    EXPECT_EQ(c.mode, TradeMode::Paper);
    EXPECT_EQ(c.sizing, SizingMode::Fixed);
    EXPECT_EQ(c.risk_per_trade_pct, 1.0);
    EXPECT_EQ(c.take_profit, TakeProfitTarget::tp1());
    EXPECT_EQ(c.max_signal_age_min, 240u);
    EXPECT_FALSE(c.tv);
    EXPECT_FALSE(c.pine);
    // Unset options such as minConfidence are written as null, but paper mode and absent tv and
    // pine sections are left out. The capital was read from the integer 100 and is written as
    // 100.0.
    EXPECT_EQ(
        compact(c),
        R"({"kind":"futures","exchangeId":"binance","maxPositions":2,"capital":100.0,"leverage":5,)"
        R"("minConfidence":null,"direction":null,"symbols":[],"combos":[],"engines":[],"live":false,)"
        R"("maxLossPct":null,"sizing":"fixed","riskPerTradePct":1.0,"takeProfit":{"kind":"tp1"},)"
        R"("takeProfitOverrides":{},"maxSignalAgeMin":240})");
}

TEST(BotModelConfig, FullRecordLiteral) {
    auto c = BotConfig::new_default(BotKind::TradingView, "okx");
    c.min_confidence = 0.6;
    c.direction = "long";
    c.symbols = {"BTCUSDT"};
    c.combos = {"a+b"};
    c.engines = {"trend"};
    c.live = true;
    c.mode = TradeMode::Live;
    c.max_loss_pct = 12.5;
    c.take_profit = TakeProfitTarget::custom(2.5);
    // Set with ETHUSDT first, yet written with BTCUSDT first, because the overrides are kept in
    // key order.
    c.take_profit_overrides = {{"ETHUSDT", TakeProfitTarget::tp2()},
                               {"BTCUSDT", TakeProfitTarget::custom(1)}};
    c.max_signal_age_min = 0;
    // new_default has already created the tv section for this kind, so it can be dereferenced
    // here.
    c.tv->passphrase_hash = "$argon2id$h";
    // A TradingView bot can carry pine settings as well; both sections are written whatever the
    // kind.
    c.pine = PineSettings{};
    // The mode key appears here because the mode is live; in paper mode it would be missing.
    const std::string expected =
        R"({"kind":"tradingview","exchangeId":"okx","maxPositions":3,"capital":100.0,"leverage":3,)"
        R"("minConfidence":0.6,"direction":"long","symbols":["BTCUSDT"],"combos":["a+b"],"engines":["trend"],)"
        R"("live":true,"mode":"live","maxLossPct":12.5,"sizing":"risk","riskPerTradePct":1.0,)"
        R"("takeProfit":{"kind":"custom","pct":2.5},)"
        R"("takeProfitOverrides":{"BTCUSDT":{"kind":"custom","pct":1.0},"ETHUSDT":{"kind":"tp2"}},)"
        R"("maxSignalAgeMin":0,)"
        R"("tv":{"name":"TradingView","budgetUsdt":100.0,"maxSizeUsdt":50.0,"maxOpensPerDay":10,"staleS":30,)"
        R"("priceGuardPct":0.5,"requirePrice":true,"passphraseHash":"$argon2id$h"},)"
        R"("pine":{"name":"Pine","script":"","scriptHash":"","timeframe":"1h","symbols":[],"triggers":{},)"
        R"("inputs":{},"warmupBars":1000,"budgetUsdt":100.0,"maxSizeUsdt":50.0,"maxOpensPerDay":20,)"
        R"("stopPct":2.0,"takeProfitPct":4.0,"stopInput":null,"targetInput":null,"staleS":60,)"
        R"("priceGuardPct":0.5}})";
    EXPECT_EQ(compact(c), expected);
    EXPECT_EQ(read_ok<BotConfig>(expected), c);
    EXPECT_EQ(round_trip(c), c);
    // The stored form must match the compact form byte for byte, not just read back as an equal
    // value.
    auto stored = c.to_stored_text();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, expected);
    // The indented export reads back the same.
    EXPECT_EQ(read_ok<BotConfig>(Json(c).dump(2)), c);
}

TEST(BotModelConfig, ReaderRules) {
    // Fields may come in any order, unknown keys are dropped, and null for tv or pine means the
    // section is absent. None of these, nor the default paper mode, shows up when the value is
    // written again.
    auto c = read_ok<BotConfig>(
        R"({"later": {"x": [1]}, "leverage": 2, "capital": 100, "maxPositions": 1, "exchangeId": "binance",
            "kind": "spot", "tv": null, "mode": "paper", "pine": null, "direction": null})");
    EXPECT_EQ(c.capital, 100.0);
    EXPECT_FALSE(c.tv);
    EXPECT_EQ(compact(c).find("later"), std::string::npos);
    EXPECT_EQ(compact(c).find("\"mode\""), std::string::npos);
    EXPECT_EQ(compact(c).find("\"tv\""), std::string::npos);
    EXPECT_EQ(round_trip(c), c);
    // Whitespace after the document is accepted, but any other trailing text is an error.
    EXPECT_EQ(text_error<BotConfig>(kMinimal + "\n\t "), "<ok>");
    EXPECT_NE(text_error<BotConfig>(kMinimal + "x"), "<ok>");
    // A configuration may also be an array, with values taken by position: kind, exchange,
    // positions, capital, leverage, then minConfidence. The remaining fields take their read
    // defaults, so moving a field would change what such arrays mean.
    auto arr = read_ok<BotConfig>(R"(["pine", "binance", 1, 10, 2, 0.5])");
    EXPECT_EQ(arr.kind, BotKind::Pine);
    EXPECT_EQ(arr.min_confidence, 0.5);
    EXPECT_EQ(arr.max_signal_age_min, 240u);
}

TEST(BotModelConfig, ReaderErrors) {
    // Replaces the closing brace of kMinimal with a comma, the extra field and a new brace. A
    // field that kMinimal already has therefore becomes a duplicate, as the second kind does
    // below.
    auto with = [](std::string_view extra) {
        return kMinimal.substr(0, kMinimal.size() - 1) + "," + std::string(extra) + "}";
    };
    // Null is accepted for optional fields but not for live or symbols, which may only be left
    // out. An empty array is a valid pine section, since its fields all have defaults. In the
    // array form of the whole record, four values stop short of the required leverage, and 21 are
    // one more than its 20 fields.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"kind":"futures","exchangeId":"b","maxPositions":2,"leverage":5})",
         "missing field `capital`"},
        {R"({"exchangeId":"b","maxPositions":2,"capital":1})", "missing field `kind`"},
        {with(R"("kind":"spot")"), "duplicate field `kind`"},
        {R"({"kind":"futures","exchangeId":"b","maxPositions":256,"capital":1,"leverage":5})",
         "invalid value: integer `256`, expected u8"},
        {R"({"kind":"futures","exchangeId":"b","maxPositions":2.5,"capital":1,"leverage":5})",
         "invalid type: floating point `2.5`, expected u8"},
        {R"({"kind":"Futures","exchangeId":"b","maxPositions":2,"capital":1,"leverage":5})",
         "unknown variant `Futures`, expected one of `futures`, `spot`, `pump`, `tradingview`, "
         "`pine`"},
        {with(R"("live":null)"), "invalid type: null, expected a boolean"},
        {with(R"("symbols":null)"), "invalid type: null, expected a sequence"},
        {with(R"("mode":"LIVE")"), "unknown variant `LIVE`, expected `paper` or `live`"},
        {with(R"("maxSignalAgeMin":-1)"), "invalid value: integer `-1`, expected u32"},
        {with(R"("takeProfit":{"kind":"custom"})"), "missing field `pct`"},
        {with(R"("takeProfitOverrides":{"BTCUSDT":"tp1"})"),
         "invalid type: string \"tp1\", expected internally tagged enum TakeProfitTarget"},
        {with(R"("tv":{"staleS":1.5})"), "invalid type: floating point `1.5`, expected u32"},
        {with(R"("pine":[])"), "<ok>"},
        {with(R"("pine":"x")"), "invalid type: string \"x\", expected struct PineSettings"},
        {"7", "invalid type: integer `7`, expected struct BotConfig"},
        {R"(["pine","binance",1,10])",
         "invalid length 4, expected struct BotConfig with 20 elements"},
        {R"(["pine","binance",1,10,2,null,null,[],[],[],false,"paper",null,"fixed",1,{"kind":"tp1"},{},240,null,null,0])",
         "invalid length 21, expected fewer elements in array"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<BotConfig>(input), message) << input;
    // Reading from text adds the position to the message, which doc_error leaves out. Column 18 is
    // the closing brace, the point where the missing field becomes certain.
    EXPECT_EQ(text_error<BotConfig>(R"({"exchangeId":"b"})"),
              "missing field `kind` at line 1 column 18");
}

TEST(BotModelConfig, NewDefaults) {
    auto spot = BotConfig::new_default(BotKind::Spot, "binance");
    // Spot starts without leverage, at 1, while futures starts at 3.
    EXPECT_EQ(spot.leverage, 1);
    auto fut = BotConfig::new_default(BotKind::Futures, "binance");
    EXPECT_EQ(fut.leverage, 3);
    EXPECT_EQ(fut.max_positions, 3);
    EXPECT_EQ(fut.capital, 100.0);
    EXPECT_EQ(fut.sizing, SizingMode::Risk);
    EXPECT_EQ(fut.max_signal_age_min, 240u);
    EXPECT_FALSE(fut.tv);
    EXPECT_FALSE(fut.pine);
    EXPECT_EQ(code_of(fut.validate()), "<ok>");
    auto tv = BotConfig::new_default(BotKind::TradingView, "bybit");
    ASSERT_TRUE(tv.tv);
    EXPECT_EQ(tv.tv->name, "TradingView");
    EXPECT_EQ(tv.exchange_id, "bybit");
    EXPECT_EQ(code_of(tv.validate()), "<ok>");
    auto pine = BotConfig::new_default(BotKind::Pine, "binance");
    ASSERT_TRUE(pine.pine);
    EXPECT_EQ(*pine.pine, PineSettings{});
    // A new pine bot does not validate until it has a script, unlike new futures and TradingView
    // bots.
    EXPECT_EQ(code_of(pine.validate()), "pineScriptEmpty");
}

// Each case changes one fresh default configuration and names the code that validate returns.
// Limits are tested on both sides: a confidence of 1 passes and 1.0000001 fails, a risk share of
// 0.1 passes and 0.09 fails. NaN must fail as well, so a range check has to be written so that a
// comparison with NaN, which is false, does not let it through.
TEST(BotModelConfig, ValidateBoundaries) {
    struct Case {
        BotKind kind;
        std::function<void(BotConfig&)> set;
        std::string code;
    };
    // The range uses an en dash, and the text after the bar is part of the compared code.
    const std::string tp_range = "0.1%\u20131000%";
    // The least a default pine configuration needs to validate: a script and one symbol. The
    // default stop of 2.0 percent stays in place, which is why the same setup also passes in live
    // mode.
    auto good_pine = [](BotConfig& c) {
        c.pine->script = "plot(close)";
        c.pine->symbols = {"BTCUSDT"};
    };
    const Case cases[] = {
        {BotKind::Futures,
         [](BotConfig& c) {
             // Both values are invalid, and the expected code shows that positions are checked
             // before capital.
             c.max_positions = 0;
             c.capital = 0;
         },
         "botMaxPositionsMin"},
        {BotKind::Futures, [](BotConfig& c) { c.capital = 0; }, "botCapitalInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.capital = -0.0; }, "botCapitalInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.capital = NAN; }, "botCapitalInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.capital = INFINITY; }, "botCapitalInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.leverage = 0; }, "botLeverageMin"},
        {BotKind::Futures, [](BotConfig& c) { c.min_confidence = 0; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.min_confidence = 1; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.min_confidence = 1.0000001; },
         "botConfidenceRange"},
        {BotKind::Futures, [](BotConfig& c) { c.min_confidence = NAN; }, "botConfidenceRange"},
        {BotKind::Futures, [](BotConfig& c) { c.max_loss_pct = 0; }, "botMaxLossInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.max_loss_pct = INFINITY; }, "botMaxLossInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.max_loss_pct = 0.5; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.direction = "LONG"; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.direction = "All"; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.direction = "both"; }, "botDirectionInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.direction = " long"; }, "botDirectionInvalid"},
        {BotKind::Futures, [](BotConfig& c) { c.risk_per_trade_pct = 0.1; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.risk_per_trade_pct = 5; }, "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.risk_per_trade_pct = 0.09; },
         "botRiskRange|0.1%\u20135%"},
        {BotKind::Futures, [](BotConfig& c) { c.risk_per_trade_pct = NAN; },
         "botRiskRange|0.1%\u20135%"},
        {BotKind::Futures,
         [](BotConfig& c) {
             // The risk share is only checked when sizing is by risk, so 0.09 passes here although
             // it fails above.
             c.sizing = SizingMode::Fixed;
             c.risk_per_trade_pct = 0.09;
         },
         "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.take_profit = TakeProfitTarget::custom(0.1); },
         "<ok>"},
        {BotKind::Futures, [](BotConfig& c) { c.take_profit = TakeProfitTarget::custom(1000); },
         "<ok>"},
        {BotKind::Futures, [&](BotConfig& c) { c.take_profit = TakeProfitTarget::custom(0.05); },
         "botTakeProfitRange|" + tp_range},
        {BotKind::Futures, [&](BotConfig& c) { c.take_profit = TakeProfitTarget::custom(NAN); },
         "botTakeProfitRange|" + tp_range},
        {BotKind::Futures,
         [](BotConfig& c) { c.take_profit_overrides["  "] = TakeProfitTarget::tp1(); },
         "botTakeProfitSymbol"},
        {BotKind::Futures,
         [&](BotConfig& c) { c.take_profit_overrides["BTCUSDT"] = TakeProfitTarget::custom(2000); },
         "botTakeProfitRange|BTCUSDT: " + tp_range},
        {BotKind::Futures,
         [&](BotConfig& c) {
             // The space that opens " eth " sorts before the first byte of U+3000, so this entry
             // comes first in key order and its error is the one returned. The message keeps the
             // key untrimmed.
             c.take_profit_overrides[" eth "] = TakeProfitTarget::custom(-1);
             c.take_profit_overrides["\u3000"] = TakeProfitTarget::tp1();
         },
         "botTakeProfitRange| eth : " + tp_range},
        {BotKind::Futures,
         [](BotConfig& c) {
             // Sections that belong to another kind are not validated: a futures bot passes with
             // an empty pine script and a stale time of 0, which is outside the 5 to 120 that a
             // TradingView bot must keep.
             c.pine = PineSettings{};
             c.tv = TvSettings{};
             c.tv->stale_s = 0;
         },
         "<ok>"},
        {BotKind::TradingView, [](BotConfig& c) { c.tv.reset(); }, "tvSettingsMissing"},
        {BotKind::TradingView, [](BotConfig& c) { c.tv->stale_s = 121; },
         "tvStaleRange|5\u2013120"},
        {BotKind::Pine, [](BotConfig& c) { c.pine.reset(); }, "pineSettingsMissing"},
        {BotKind::Pine, [](BotConfig&) {}, "pineScriptEmpty"},
        {BotKind::Pine, good_pine, "<ok>"},
        {BotKind::Pine,
         [&](BotConfig& c) {
             good_pine(c);
             c.mode = TradeMode::Live;
         },
         "<ok>"},
        {BotKind::Pine,
         [&](BotConfig& c) {
             // In live mode a stop input alone is not enough once the fixed stop percentage is
             // removed. The next case has the same settings in paper mode and passes.
             good_pine(c);
             c.pine->stop_pct.reset();
             c.pine->stop_input = "Stop";
             c.mode = TradeMode::Live;
         },
         "pineLiveStopRequired"},
        {BotKind::Pine,
         [&](BotConfig& c) {
             good_pine(c);
             c.pine->stop_pct.reset();
             c.pine->stop_input = "Stop";
         },
         "<ok>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new configuration for each case keeps one setter's changes out of the next.
        auto c = BotConfig::new_default(cases[i].kind, "binance");
        cases[i].set(c);
        EXPECT_EQ(code_of(c.validate()), cases[i].code) << "case " << i;
    }
}

TEST(BotModelConfig, TakeProfitForIgnoresAsciiCase) {
    auto c = BotConfig::new_default(BotKind::Futures, "binance");
    c.take_profit = TakeProfitTarget::tp2();
    // Two keys differ only in case. The first match in key order wins, and capitals sort before
    // small letters in ASCII, so BTCUSDT is found first even when the lookup is for "btcusdt",
    // which has an exact entry of its own.
    c.take_profit_overrides = {{"BTCUSDT", TakeProfitTarget::tp3()},
                               {"btcusdt", TakeProfitTarget::custom(5)},
                               {"ETHUSDT", TakeProfitTarget::custom(1.5)}};
    EXPECT_EQ(c.take_profit_for("btcusdt"), TakeProfitTarget::tp3());
    EXPECT_EQ(c.take_profit_for("BtcUsdt"), TakeProfitTarget::tp3());
    EXPECT_EQ(c.take_profit_for("ethUSDT"), TakeProfitTarget::custom(1.5));
    EXPECT_EQ(c.take_profit_for("SOLUSDT"), TakeProfitTarget::tp2());
    // The symbol is not trimmed, so the trailing space prevents a match and the general target
    // applies.
    EXPECT_EQ(c.take_profit_for("BTCUSDT "), TakeProfitTarget::tp2());
}

// The error names the JSON path of the field, including the symbol of an override or the section
// it sits in, such as tv.priceGuardPct.
TEST(BotModelConfig, NonFiniteNumbersAreRefusedBeforeStoring) {
    struct Case {
        std::function<void(BotConfig&)> set;
        std::string code;
    };
    const Case cases[] = {
        // Fixed sizing does not validate the risk share, yet null would make the stored text
        // unreadable.
        {[](BotConfig& c) {
             c.sizing = SizingMode::Fixed;
             c.risk_per_trade_pct = NAN;
         },
         "configNotFinite|riskPerTradePct"},
        {[](BotConfig& c) { c.capital = INFINITY; }, "configNotFinite|capital"},
        {[](BotConfig& c) { c.min_confidence = NAN; }, "configNotFinite|minConfidence"},
        {[](BotConfig& c) { c.take_profit_overrides["BTCUSDT"] = TakeProfitTarget::custom(NAN); },
         "configNotFinite|takeProfitOverrides.BTCUSDT"},
        {[](BotConfig& c) { c.tv->price_guard_pct = NAN; }, "configNotFinite|tv.priceGuardPct"},
        {[](BotConfig& c) {
             // The pine section is checked for finite numbers even though the bot is a TradingView
             // one, because it would be written all the same.
             c.pine = PineSettings{};
             c.pine->stop_pct = -INFINITY;
         },
         "configNotFinite|pine.stopPct"},
    };
    for (const auto& cs : cases) {
        auto c = BotConfig::new_default(BotKind::TradingView, "binance");
        cs.set(c);
        auto stored = c.to_stored_text();
        ASSERT_FALSE(stored) << cs.code;
        EXPECT_EQ(stored.error(), cs.code);
    }
    // Follows the failure that to_stored_text prevents: validate accepts the NaN under fixed
    // sizing, the compact text holds null in its place, and the reader then refuses null where it
    // expects a number.
    auto c = BotConfig::new_default(BotKind::Futures, "binance");
    c.sizing = SizingMode::Fixed;
    c.risk_per_trade_pct = NAN;
    EXPECT_TRUE(c.validate());
    EXPECT_EQ(doc_error<BotConfig>(compact(c)), "invalid type: null, expected f64");
}

TEST(BotModelConfig, TextThatIsNotUtf8IsRefusedBeforeStoring) {
    auto c = BotConfig::new_default(BotKind::TradingView, "binance");
    // The byte 0xC3 opens a two-byte UTF-8 sequence, but the string ends before the second byte.
    c.tv->name = "Bot \xc3";
    auto stored = c.to_stored_text();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "configTextInvalid");
}

TEST(BotModelConfig, StoredTextStaysWithinTheReaderDepth) {
    // The document is the configuration, "pine" and "inputs" (three levels),
    // then the nested input value.
    auto with_input_depth = [](int n) {
        Json v = 1;
        // Each pass wraps the value in one more array. Json::array is needed because plain braces
        // around a single value may copy it instead of wrapping it.
        for (int i = 0; i < n; ++i) v = Json::array({v});
        auto c = BotConfig::new_default(BotKind::Pine, "binance");
        c.pine->inputs = Json::object({{"x", v}});
        return c;
    };
    // 125 arrays plus the three outer levels make 128, the deepest text the reader takes.
    auto at_cap = with_input_depth(125);
    auto stored = at_cap.to_stored_text();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(json::read_text<BotConfig>(*stored).value(), at_cap);

    // One more array makes 129 levels, which the reader refuses. to_stored_text must refuse it
    // too, or a configuration could be stored that can never be loaded again.
    auto deeper = with_input_depth(126);
    EXPECT_TRUE(json::read_text<BotConfig>(compact(deeper))
                    .error()
                    .starts_with("recursion limit exceeded"));
    stored = deeper.to_stored_text();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "configTooDeep");
}

TEST(BotModelConfig, ConfigAsCommandArgument) {
    auto missing = json::parse("{}");
    ASSERT_TRUE(missing);
    // An absent key and a bad value share the same prefix, which names the argument and the
    // command. Only the ending differs: the missing key here, or the reader's own message below,
    // without a line and column because the arguments are already parsed.
    EXPECT_EQ(cmd::Args("bot_configure", *missing).req<BotConfig>("config").error(),
              "invalid args `config` for command `bot_configure`: command bot_configure missing "
              "required key config");
    auto bad = json::parse(
        R"({"config": {"kind": "pine", "exchangeId": "binance", "maxPositions": 1, "leverage": 1}})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(cmd::Args("bot_configure", *bad).req<BotConfig>("config").error(),
              "invalid args `config` for command `bot_configure`: missing field `capital`");
}
