/*
 * Pins how a strategy configuration is read from JSON and written back, byte for byte. A minimal
 * text with nine keys shows which defaults the reader fills in, and a record with nearly every
 * optional set shows the full written form, compact and pretty. Most checks read a text, write the
 * record again and compare it with a literal, so a change of key order, number format or default
 * shows up as a text difference. The error tests compare complete messages, so rewording one in
 * the reader fails here.
 */
#include <gtest/gtest.h>

#include "bot/strategy/model/config.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

namespace {

// Percentages are given here partly as integers: `tpPct` 2 comes back as 2.0, while the
// whole-number field `maxSo` stays 8.
const std::string kParams =
    R"({"kind":"dca","maxSo":8,"soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2})";
// Built from `kParams`, so it must stay below it: strings in one file are initialised in order of
// definition. The final brace and the exact spelling `"leverage":3` are relied on by the helper
// and the tests below.
const std::string kNine =
    R"({"name":"Steady","exchangeId":"binance","market":"futures","symbol":"BTCUSDT",)"
    R"("side":"long","budget":1000,"leverage":3,"start":{"type":"immediately"},"params":)" +
    kParams + "}";
// What the nine keys become once written: absent optionals as null and defaults spelled out.
// `pauseInBtcDowntrend` is the one key left out, because it is false.
const std::string kNineWritten =
    R"({"schemaVersion":1,"name":"Steady","exchangeId":"binance","market":"futures",)"
    R"("symbol":"BTCUSDT","side":"long","budget":1000.0,"leverage":3,)"
    R"("start":{"type":"immediately"},)"
    R"("restart":{"cooldownMin":0,"maxCycles":null,"afterStop":true,"afterLiquidation":false,)"
    R"("priceBand":null,"endAtMs":null},"maxDrawdownPct":null,"pauseOnBtcBreak":true,)"
    R"("portfolioBreaker":true,"params":{"kind":"dca","baseOrder":null,"safetyOrder":null,)"
    R"("baseWeight":null,"safetyWeight":null,"maxSo":8,"soStepPct":2.5,"stepScale":1.3,)"
    R"("volumeScale":1.4,"tpPct":2.0,"trailingPct":null,"slPct":null,"maxDurationMin":null},)"
    R"("presetId":null})";

// Drops the closing brace, then appends the pairs and a new brace. `extra` must be bare
// `"key":value` text with at least one pair. Nothing stops it from repeating a key of `kNine`,
// which is how the duplicate-field cases are made.
std::string with(std::string_view extra) {
    return kNine.substr(0, kNine.size() - 1) + "," + std::string(extra) + "}";
}

// Each call builds a fresh record, so a test can compare against an untouched one. The name holds
// quotes, which the writer must escape, and a three-byte UTF-8 dash, which it must pass through
// unescaped.
StrategyConfig full_grid() {
    StrategyConfig c;
    c.schema_version = 7;
    c.name = "Grid \"ETH\" \xE2\x80\x94 wide";
    c.exchange_id = "binance";
    c.market = MarketKind::Spot;
    c.symbol = "ETHUSDT";
    c.side = Side::Neutral;
    c.budget = 2500.5;
    c.leverage = 1;
    c.start = StartCondition::price_cross(3000, CrossDir::Down);
    c.restart.cooldown_min = 15;
    c.restart.max_cycles = 4;
    // The pair is written as a two-element array, `[2000.0,4000.0]`, and not as an object.
    c.restart.price_band = std::make_pair(2000.0, 4000.0);
    c.restart.end_at_ms = 1767225600000;
    c.max_drawdown_pct = 12.5;
    c.pause_on_btc_break = false;
    c.pause_in_btc_downtrend = true;
    c.portfolio_breaker = false;
    GridParams g;
    g.range = GridRange::relative(10, 12.5);
    g.n_grids = 20;
    g.spacing = Spacing::Geom;
    g.trailing_up = true;
    g.trail_up_limit = 5000;
    g.take_profit_pct = 8;
    g.max_duration_min = 20160;
    g.stop_margin_pct = 25;
    c.params = g;
    c.preset_id = "grid-eth";
    return c;
}

}  // namespace

TEST(StrategyConfig, NineRequiredKeysTakeTheDefaults) {
    auto c = read_ok<StrategyConfig>(kNine);
    EXPECT_EQ(c.schema_version, 1u);
    EXPECT_EQ(c.restart, RestartPolicy{});
    EXPECT_FALSE(c.max_drawdown_pct);
    EXPECT_TRUE(c.pause_on_btc_break);
    EXPECT_FALSE(c.pause_in_btc_downtrend);
    EXPECT_TRUE(c.portfolio_breaker);
    EXPECT_FALSE(c.preset_id);
    EXPECT_EQ(c.budget, 1000.0);
    EXPECT_EQ(c.kind(), StrategyKind::Dca);
    // Both writing helpers must give the same bytes for the same record.
    EXPECT_EQ(compact_text(c), kNineWritten);
    EXPECT_EQ(compact(c), kNineWritten);
}

TEST(StrategyConfig, FullRecordCompactAndPretty) {
    const StrategyConfig c = full_grid();
    // The dash sits in an ordinary literal between the raw ones, since a raw string would keep
    // `\xE2` as four plain characters.
    const std::string expected =
        R"({"schemaVersion":7,"name":"Grid \"ETH\" )"
        "\xE2\x80\x94"
        R"( wide","exchangeId":"binance","market":"spot",)"
        R"("symbol":"ETHUSDT","side":"neutral","budget":2500.5,"leverage":1,)"
        R"("start":{"type":"priceCross","price":3000.0,"direction":"down"},)"
        R"("restart":{"cooldownMin":15,"maxCycles":4,"afterStop":true,"afterLiquidation":false,)"
        R"("priceBand":[2000.0,4000.0],"endAtMs":1767225600000},"maxDrawdownPct":12.5,)"
        R"("pauseOnBtcBreak":false,"pauseInBtcDowntrend":true,"portfolioBreaker":false,)"
        R"("params":{"kind":"grid","range":{"type":"relative","lowerPct":10.0,"upperPct":12.5},)"
        R"("nGrids":20,"spacing":"geom","stopOutPct":null,"trailingUp":true,"trailUpLimit":5000.0,)"
        R"("takeProfitPct":8.0,"maxDurationMin":20160,"stopMarginPct":25.0},"presetId":"grid-eth"})";
    EXPECT_EQ(compact_text(c), expected);
    auto back = read_config_text(expected);
    ASSERT_TRUE(back) << back.error();
    // Comparing rewritten text with the literal also catches a field the reader silently drops, as
    // it would come back as its default.
    EXPECT_EQ(compact_text(*back), expected);

    const std::string pretty = pretty_text(c);
    // `rfind` with position 0 can match at the very start alone, so this is a prefix check.
    EXPECT_EQ(
        pretty.rfind(
            "{\n  \"schemaVersion\": 7,\n  \"name\": \"Grid \\\"ETH\\\" \xE2\x80\x94 wide\",\n", 0),
        0u);
    EXPECT_NE(pretty.find("  \"start\": {\n    \"type\": \"priceCross\",\n    \"price\": 3000.0,\n"
                          "    \"direction\": \"down\"\n  },\n"),
              std::string::npos);
    EXPECT_NE(pretty.find("    \"priceBand\": [\n      2000.0,\n      4000.0\n    ],\n"),
              std::string::npos);
    // The last 26 characters are 24 for the indented `presetId` pair, a line feed and the brace,
    // so the pretty text must end without a line feed of its own.
    EXPECT_EQ(pretty.substr(pretty.size() - 26), "  \"presetId\": \"grid-eth\"\n}");
    auto from_pretty = read_config_text(pretty);
    ASSERT_TRUE(from_pretty) << from_pretty.error();
    EXPECT_EQ(compact_text(*from_pretty), expected);
}

TEST(StrategyConfig, ReaderRules) {
    // The downtrend switch appears only when true, between its neighbours.
    auto off = read_ok<StrategyConfig>(with(R"("pauseInBtcDowntrend":false)"));
    // An explicit false is written like an absent key, so the two inputs can't be told apart
    // afterwards.
    EXPECT_EQ(compact_text(off), kNineWritten);
    auto on = read_ok<StrategyConfig>(with(R"("pauseInBtcDowntrend":true)"));
    EXPECT_NE(compact_text(on).find(
                  R"("pauseOnBtcBreak":true,"pauseInBtcDowntrend":true,"portfolioBreaker":true)"),
              std::string::npos);
    // Null optionals read as absent and are written back as null.
    auto nulls = read_ok<StrategyConfig>(with(R"("maxDrawdownPct":null,"presetId":null)"));
    EXPECT_EQ(compact_text(nulls), kNineWritten);
    EXPECT_EQ(read_ok<StrategyConfig>(with(R"("schemaVersion":7)")).schema_version, 7u);
    // `with` puts the version last in the input, yet it is written first: output order is fixed
    // and doesn't follow the input.
    EXPECT_NE(compact_text(read_ok<StrategyConfig>(with(R"("schemaVersion":7)")))
                  .find(R"({"schemaVersion":7,)"),
              std::string::npos);
    std::string lev0 = kNine;
    // 12 is the length of `"leverage":3`. A leverage of 0 reads without error, so code that uses
    // the value can't take the reader's success as proof of a leverage of at least 1.
    lev0.replace(lev0.find(R"("leverage":3)"), 12, R"("leverage":0)");
    EXPECT_EQ(read_ok<StrategyConfig>(lev0).leverage, 0);
    // An unlisted "kind" is ignored: the kind follows the parameters.
    auto k = read_ok<StrategyConfig>(with(R"("kind":"grid","later":{"x":[1]})"));
    EXPECT_EQ(k.kind(), StrategyKind::Dca);
    EXPECT_EQ(compact_text(k), kNineWritten);
    EXPECT_EQ(text_error<StrategyConfig>(kNine + "\n"), "<ok>");
    EXPECT_EQ(text_error<StrategyConfig>(kNine + " \t\r\n"), "<ok>");
    // Columns count from 1 and `kNine` is a single line, so the stray character right after its
    // last one is at size + 1.
    EXPECT_EQ(text_error<StrategyConfig>(kNine + "x"),
              "trailing characters at line 1 column " + std::to_string(kNine.size() + 1));
}

// A record may also be an array of its 16 values in key order. The last one, `presetId`, may be
// left off, but `params` in fifteenth place may not.
TEST(StrategyConfig, ArrayForm) {
    const std::string fifteen =
        R"([1,"A","binance","spot","BTCUSDT","long",100,1,{"type":"immediately"},{},null,true,)"
        R"(false,true,)" +
        kParams + "]";
    auto c = read_ok<StrategyConfig>(fifteen);
    EXPECT_EQ(c.name, "A");
    EXPECT_FALSE(c.preset_id);
    EXPECT_EQ(doc_error<StrategyConfig>(fifteen.substr(0, fifteen.size() - 1) + R"(,"p"])"),
              "<ok>");
    const std::string fourteen =
        R"([1,"A","binance","spot","BTCUSDT","long",100,1,{"type":"immediately"},{},null,true,false,true])";
    EXPECT_EQ(doc_error<StrategyConfig>(fourteen),
              "invalid length 14, expected struct StrategyConfig with 16 elements");
    // The restart policy has a default, the drawdown stop after it none.
    EXPECT_EQ(doc_error<StrategyConfig>(
                  R"([1,"A","binance","spot","BTCUSDT","long",100,1,{"type":"immediately"}])"),
              "invalid length 10, expected struct StrategyConfig with 16 elements");
    // Surplus elements are an error here, whereas unknown keys in the object form are ignored.
    EXPECT_EQ(doc_error<StrategyConfig>(fifteen.substr(0, fifteen.size() - 1) + R"(,"p",1])"),
              "invalid length 17, expected fewer elements in array");
}

TEST(StrategyConfig, ReaderErrors) {
    // The order of checks matters in several cases. Values are read as they arrive, so a bad
    // `params` reports its own missing `range` before the outer `name` is missed. A repeated key
    // is refused before its value is looked at: a second `budget` holding a string is a duplicate,
    // while a first one is a type error. The numbers 256 and 4294967296 are each one past the
    // largest u8 and u32.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "missing field `name`"},
        {R"({"name":"a","exchangeId":"binance","market":"spot","symbol":"X","side":"long",)"
         R"("budget":1,"leverage":1,"start":{"type":"immediately"}})",
         "missing field `params`"},
        {R"({"params":{"kind":"grid"},"budget":1})", "missing field `range`"},
        {with(R"("name":"Steady")"), "duplicate field `name`"},
        {with(R"("budget":"1000")"), "duplicate field `budget`"},
        {R"({"name":"a","budget":"1000"})", "invalid type: string \"1000\", expected f64"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"leverage":2.0})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"leverage":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"leverage":256})", "invalid value: integer `256`, expected u8"},
        {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"pauseOnBtcBreak":null})", "invalid type: null, expected a boolean"},
        {R"({"restart":null})", "invalid type: null, expected struct RestartPolicy"},
        {R"({"market":"Spot"})", "unknown variant `Spot`, expected `futures` or `spot`"},
        {R"({"presetId":7})", "invalid type: integer `7`, expected a string"},
        {"7", "invalid type: integer `7`, expected struct StrategyConfig"},
        {R"("x")", "invalid type: string \"x\", expected struct StrategyConfig"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<StrategyConfig>(input), message) << input;
    // Reading from text adds a position to the message: the object `{}` ends at column 2.
    EXPECT_EQ(text_error<StrategyConfig>("{}"), "missing field `name` at line 1 column 2");
}

TEST(StrategyConfig, CompactTextDependsOnlyOnTheRecord) {
    const StrategyConfig a = full_grid();
    StrategyConfig b = a;
    EXPECT_EQ(compact_text(a), compact_text(b));
    b.name += "x";
    // Compares with a newly built record, because the append to `b` must not reach `a` through
    // shared storage.
    EXPECT_EQ(a.name, full_grid().name);
    EXPECT_NE(compact_text(a), compact_text(b));
}
