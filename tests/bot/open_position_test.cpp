#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bot/model/open_position.h"
#include "model_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using vorlo::signal::Direction;
using vorlo::signal::ManagementPlan;
using namespace vorlo::bot::model::testing;

namespace {

const std::string kRequired =
    R"({"signalId":"s1","botKind":"pine","exchangeId":"binance","symbol":"BTCUSDT","direction":"short",)"
    R"("entry":100,"tp":90,"sl":105,"leverage":3,"capital":50,"openedAt":1700000000000})";

OpenPosition full_position() {
    OpenPosition p;
    p.signal_id = "sig-7";
    p.bot_kind = BotKind::TradingView;
    p.exchange_id = "bybit";
    p.symbol = "ETHUSDT";
    p.timeframe = "1h";
    p.direction = Direction::Long;
    p.entry = 2000.5;
    p.tp = 2100;
    p.sl = 1950.25;
    p.signal_entry = 2001;
    p.risk_r = 50.75;
    p.plan = ManagementPlan{1.0, 2.0, 0.5};
    p.breakeven_armed = true;
    p.partial_fraction = 0.5;
    p.partial_price = 2050;
    p.horizon_ms = 1700259200000;
    p.leverage = 5;
    p.capital = 40;
    p.fr_at_open = 0.01;
    p.ld_at_open = 250000;
    p.opened_at = 1700000000000;
    p.live = true;
    p.qty = 0.1;
    p.entry_order_id = 123456789012;
    p.stop_algo_id = -7;
    p.tp_algo_id = 9;
    p.stop_at_breakeven = true;
    p.unprotected = true;
    p.partial_qty = 0.05;
    p.sizing_mode = SizingMode::Risk;
    p.risk_pct = 1.5;
    p.notional_usdt = 200.05;
    p.effective_leverage = 5.00125;
    p.risk_capped = true;
    p.tp_target = "custom:2.5";
    p.tp_fallback_from = "tp3";
    p.manual = true;
    p.last_seen_ms = 1700000060000;
    return p;
}

}  // namespace

TEST(BotModelOpenPosition, FullRecordLiteral) {
    const std::string expected =
        R"({"signalId":"sig-7","botKind":"tradingview","exchangeId":"bybit","symbol":"ETHUSDT","timeframe":"1h",)"
        R"("direction":"long","entry":2000.5,"tp":2100.0,"sl":1950.25,"signalEntry":2001.0,"riskR":50.75,)"
        R"("plan":{"breakeven_at_r":1.0,"partial_at_r":2.0,"partial_fraction":0.5},"breakevenArmed":true,)"
        R"("partialFraction":0.5,"partialPrice":2050.0,"horizonMs":1700259200000,"leverage":5,"capital":40.0,)"
        R"("frAtOpen":0.01,"ldAtOpen":250000.0,"openedAt":1700000000000,"live":true,"qty":0.1,)"
        R"("entryOrderId":123456789012,"stopAlgoId":-7,"tpAlgoId":9,"stopAtBreakeven":true,"unprotected":true,)"
        R"("partialQty":0.05,"sizingMode":"risk","riskPct":1.5,"notionalUsdt":200.05,"effectiveLeverage":5.00125,)"
        R"("riskCapped":true,"tpTarget":"custom:2.5","tpFallbackFrom":"tp3","manual":true,)"
        R"("lastSeenMs":1700000060000})";
    auto p = full_position();
    EXPECT_EQ(compact(p), expected);
    EXPECT_EQ(read_ok<OpenPosition>(expected), p);
    EXPECT_EQ(round_trip(p), p);
    auto stored = p.to_stored_text();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, expected);
    // The pretty layout of the journal reads back the same.
    EXPECT_EQ(read_ok<OpenPosition>(Json(p).dump(2)), p);
}

TEST(BotModelOpenPosition, RequiredKeysOnlyTakeTheDefaults) {
    auto p = read_ok<OpenPosition>(kRequired);
    EXPECT_EQ(p.sizing_mode, SizingMode::Fixed);
    EXPECT_EQ(p.tp_target, "tp1");
    EXPECT_DOUBLE_EQ(p.entry, 100.0);
    EXPECT_FALSE(p.plan);
    EXPECT_EQ(
        compact(p),
        R"({"signalId":"s1","botKind":"pine","exchangeId":"binance","symbol":"BTCUSDT","timeframe":null,)"
        R"("direction":"short","entry":100.0,"tp":90.0,"sl":105.0,"signalEntry":0.0,"riskR":0.0,"plan":null,)"
        R"("breakevenArmed":false,"partialFraction":0.0,"partialPrice":null,"horizonMs":0,"leverage":3,)"
        R"("capital":50.0,"frAtOpen":null,"ldAtOpen":null,"openedAt":1700000000000,"live":false,"qty":0.0,)"
        R"("entryOrderId":null,"stopAlgoId":null,"tpAlgoId":null,"stopAtBreakeven":false,)"
        R"("unprotected":false,"partialQty":0.0,"sizingMode":"fixed","riskPct":null,"notionalUsdt":0.0,)"
        R"("effectiveLeverage":0.0,"riskCapped":false,"tpTarget":"tp1","tpFallbackFrom":null})");
}

TEST(BotModelOpenPosition, ManualLastSeenAndPartialOrderAppearOnlyWhenSet) {
    auto p = read_ok<OpenPosition>(kRequired);
    p.last_seen_ms = 5;
    EXPECT_TRUE(compact(p).ends_with(R"("tpFallbackFrom":null,"lastSeenMs":5})"));
    p.manual = true;
    EXPECT_TRUE(compact(p).ends_with(R"("tpFallbackFrom":null,"manual":true,"lastSeenMs":5})"));
    // The live partial take's order, kept so a restart still knows its fills.
    p.partial_order_id = 8'123'456'789'012'345'678;
    const std::string text = compact(p);
    EXPECT_TRUE(text.ends_with(R"("lastSeenMs":5,"partialOrderId":8123456789012345678})"));
    EXPECT_EQ(read_ok<OpenPosition>(text), p);
    auto stored = p.to_stored_text();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(read_ok<OpenPosition>(*stored), p);
    const std::string with = kRequired.substr(0, kRequired.size() - 1) + ",\"partialOrderId\":";
    EXPECT_FALSE(read_ok<OpenPosition>(with + "null}").partial_order_id);
    EXPECT_NE(text_error<OpenPosition>(with + "\"7\"}"), "<ok>");
}

TEST(BotModelOpenPosition, RebuildFromPartialObjectReads) {
    // The risk view's what-if candidate: a hand-built object relying on the defaults.
    Json j = {{"signalId", "w"},
              {"botKind", "spot"},
              {"exchangeId", "binance"},
              {"symbol", "SOLUSDT"},
              {"direction", "long"},
              {"entry", 10},
              {"tp", 11},
              {"sl", 9},
              {"signalEntry", 10},
              {"leverage", 1},
              {"capital", 20},
              {"frAtOpen", nullptr},
              {"ldAtOpen", nullptr},
              {"openedAt", 1},
              {"notionalUsdt", 20},
              {"effectiveLeverage", 1},
              {"manual", true}};
    auto r = json::read_doc<OpenPosition>(json::from_json(j));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->manual);
    EXPECT_FALSE(r->fr_at_open);
}

TEST(BotModelOpenPosition, ReaderErrors) {
    auto with = [](std::string_view extra) {
        return kRequired.substr(0, kRequired.size() - 1) + "," + std::string(extra) + "}";
    };
    auto replaced = [](std::string key, Json value) {
        Json j = Json::parse(kRequired);
        j[key] = std::move(value);
        return j.dump();
    };
    auto without = [](std::string key) {
        Json j = Json::parse(kRequired);
        j.erase(key);
        return j.dump();
    };
    const std::pair<std::string, std::string> cases[] = {
        {without("openedAt"), "missing field `openedAt`"},
        {without("signalId"), "missing field `signalId`"},
        {R"({"openedAt": 1, "symbol": "X"})", "missing field `signalId`"},
        {with(R"("leverage":256)"), "duplicate field `leverage`"},
        {replaced("leverage", 256), "invalid value: integer `256`, expected u8"},
        {replaced("leverage", -1), "invalid value: integer `-1`, expected u8"},
        {with(R"("horizonMs":-5)"), "invalid value: integer `-5`, expected u64"},
        {with(R"("horizonMs":1.5)"), "invalid type: floating point `1.5`, expected u64"},
        {with(R"("stopAlgoId":9223372036854775808)"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {replaced("direction", "LONG"), "unknown variant `LONG`, expected `long` or `short`"},
        {replaced("entry", nullptr), "invalid type: null, expected f64"},
        {with(R"("qty":null)"), "invalid type: null, expected f64"},
        {with(R"("sizingMode":"Risk")"), "unknown variant `Risk`, expected `fixed` or `risk`"},
        {"\"s1\"", "invalid type: string \"s1\", expected struct OpenPosition"},
        {R"(["s1","pine","binance","BTCUSDT",null])",
         "invalid length 5, expected struct OpenPosition with 38 elements"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<OpenPosition>(input), message) << input;
}

TEST(BotModelOpenPosition, UnknownKeysAndNullOptionalsAreAccepted) {
    Json j = Json::parse(kRequired);
    j["note"] = {{"a", {1, 2}}};
    j["frAtOpen"] = nullptr;
    auto p = read_ok<OpenPosition>(j.dump());
    EXPECT_FALSE(p.fr_at_open);
    EXPECT_EQ(p, read_ok<OpenPosition>(kRequired));
}

TEST(BotModelOpenPosition, StoreBodyRefusesTrailingText) {
    EXPECT_EQ(text_error<OpenPosition>(kRequired + " \t\r\n"), "<ok>");
    EXPECT_NE(text_error<OpenPosition>(kRequired + " {}"), "<ok>");
    EXPECT_NE(text_error<OpenPosition>(kRequired + ","), "<ok>");
}

TEST(BotModelOpenPosition, ArrayFormNeedsEverythingUpToOpenedAt) {
    Json arr = Json::array({"s1", "pine", "binance", "BTCUSDT", "1h",         "long", 100,     110,
                            95,   0,      0,         nullptr,   false,        0,      nullptr, 0,
                            3,    50,     nullptr,   nullptr,   1700000000000});
    ASSERT_EQ(arr.size(), 21u);
    auto p = read_ok<OpenPosition>(arr.dump());
    EXPECT_EQ(p.opened_at, 1700000000000u);
    EXPECT_EQ(p.tp_target, "tp1");
    Json short16(arr.begin(), arr.begin() + 16);
    EXPECT_EQ(doc_error<OpenPosition>(short16.dump()),
              "invalid length 16, expected struct OpenPosition with 38 elements");
    Json short20(arr.begin(), arr.begin() + 20);
    EXPECT_EQ(doc_error<OpenPosition>(short20.dump()),
              "invalid length 20, expected struct OpenPosition with 38 elements");
    Json full = Json::parse(compact(full_position()));
    Json as_array = Json::array();
    for (auto& [k, v] : full.items()) as_array.push_back(v);
    EXPECT_EQ(read_ok<OpenPosition>(as_array.dump()), full_position());
    as_array.push_back(1);
    EXPECT_EQ(doc_error<OpenPosition>(as_array.dump()),
              "invalid length 39, expected fewer elements in array");
}

TEST(BotModelOpenPosition, TextThatIsNotUtf8IsRefusedBeforeStoring) {
    auto p = full_position();
    p.symbol = "BTC\xffUSDT";
    auto stored = p.to_stored_text();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "positionTextInvalid");
}

TEST(BotModelOpenPosition, NonFiniteNumbersAreRefusedBeforeStoring) {
    struct Case {
        void (*set)(OpenPosition&);
        const char* code;
    };
    const Case cases[] = {
        {[](OpenPosition& p) { p.entry = NAN; }, "positionNotFinite|entry"},
        {[](OpenPosition& p) { p.sl = INFINITY; }, "positionNotFinite|sl"},
        {[](OpenPosition& p) { p.plan->partial_fraction = NAN; },
         "positionNotFinite|plan.partial_fraction"},
        {[](OpenPosition& p) { p.partial_price = -INFINITY; }, "positionNotFinite|partialPrice"},
        {[](OpenPosition& p) { p.fr_at_open = NAN; }, "positionNotFinite|frAtOpen"},
        {[](OpenPosition& p) { p.qty = NAN; }, "positionNotFinite|qty"},
        {[](OpenPosition& p) { p.effective_leverage = INFINITY; },
         "positionNotFinite|effectiveLeverage"},
        // The first in key order wins.
        {[](OpenPosition& p) {
             p.notional_usdt = NAN;
             p.tp = NAN;
         },
         "positionNotFinite|tp"},
    };
    for (const auto& c : cases) {
        auto p = full_position();
        c.set(p);
        auto stored = p.to_stored_text();
        ASSERT_FALSE(stored) << c.code;
        EXPECT_EQ(stored.error(), c.code);
        EXPECT_EQ(p.check_finite().error(), c.code);
    }
    // What the guard prevents: the plain writer turns the value into null,
    // and that body no longer reads.
    auto p = full_position();
    p.entry = NAN;
    EXPECT_EQ(text_error<OpenPosition>(compact(p)),
              "invalid type: null, expected f64 at line 1 column 132");
    EXPECT_TRUE(full_position().check_finite());
}

TEST(BotModelOpenPosition, NotionalAndLeverageFallBackForOlderRecords) {
    struct Case {
        double notional_usdt, effective_leverage, capital;
        uint8_t leverage;
        double notional;
        uint32_t in_force;
    };
    const Case cases[] = {
        {300, 3, 100, 5, 300, 3},  // recorded notional
        {250, 0, 100, 5, 250, 3},  // 2.5 rounds up to 3
        {0, 2, 100, 5, 200, 2},    // from the effective leverage
        {0, 0, 100, 4, 400, 4},    // stored before the sizing fields existed
        {50, 0, 100, 5, 50, 1},    // never below 1
        {900, 0, 100, 3, 900, 3},  // capped by the record's leverage
        {0, 0, 100, 0, 0, 1},      // leverage 0 counts as 1
        {100, 0, 0, 7, 100, 7},    // no capital: the record's leverage
    };
    for (const auto& c : cases) {
        OpenPosition p;
        p.notional_usdt = c.notional_usdt;
        p.effective_leverage = c.effective_leverage;
        p.capital = c.capital;
        p.leverage = c.leverage;
        EXPECT_DOUBLE_EQ(p.notional(), c.notional)
            << c.notional_usdt << " " << c.effective_leverage;
        EXPECT_EQ(p.leverage_in_force(), c.in_force)
            << c.notional_usdt << " " << c.effective_leverage;
    }
}
