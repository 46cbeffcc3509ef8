/*
 * Checks the order side of the strategy model: the short text of order roles, the JSON of
 * simulated orders and fills, and the bars that the simulation walks over. Roles are parsed from
 * text and written back, and fills are read, rewritten and compared with literals. Bars are
 * covered from two ends, by the validity check and by the conversion from an exchange kline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "bot/strategy/model/orders.h"
#include "bot/strategy/strategy_test_util.h"
#include "bot/strategy/to_bar.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

TEST(StrategyOrders, RoleParseAndStoredText) {
    using K = OrderRole::Kind;
    // Safety indexes stop at 255 and grid buy indexes at 65535; one more is no role at all, not a
    // wrapped number. A single plus and leading zeros are accepted before the digits, but a minus,
    // a second plus or trailing text is not. The plain words must match exactly, in lower case and
    // without spaces.
    const std::pair<std::string, std::optional<OrderRole>> cases[] = {
        {"base", OrderRole::base()},
        {"close", OrderRole::close()},
        {"tp", OrderRole::take_profit()},
        {"sl", OrderRole::stop_loss()},
        {"so0", OrderRole::safety(0)},
        {"so255", OrderRole::safety(255)},
        {"so256", std::nullopt},
        {"so+7", OrderRole::safety(7)},
        {"so007", OrderRole::safety(7)},
        {"gb65535", OrderRole::grid_buy(65535)},
        {"gb65536", std::nullopt},
        {"gs0", OrderRole::grid_sell(0)},
        {"so", std::nullopt},
        {"gb", std::nullopt},
        {"gs+", std::nullopt},
        {"so-", std::nullopt},
        {"so-1", std::nullopt},
        {"so++1", std::nullopt},
        {"so1x", std::nullopt},
        {"TP", std::nullopt},
        {"Base", std::nullopt},
        {" tp", std::nullopt},
        {"tp ", std::nullopt},
        {"t", std::nullopt},
        {"", std::nullopt},
        {"xx1", std::nullopt},
        {"tp1", std::nullopt},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(OrderRole::parse(t), want) << t;
    // Writing normalises the index, so the text that comes back can differ from the text that was
    // parsed: so+007 becomes so7.
    EXPECT_EQ(OrderRole::parse("so+007")->as_str(), "so7");
    EXPECT_EQ(OrderRole::grid_sell(12).as_str(), "gs12");
    EXPECT_EQ(OrderRole::parse("gb12")->kind, K::GridBuy);
    // In the other direction nothing is lost: a role written by as_str parses to an equal role.
    for (auto r : {OrderRole::base(), OrderRole::take_profit(), OrderRole::stop_loss(),
                   OrderRole::close(), OrderRole::safety(3), OrderRole::grid_buy(40)})
        EXPECT_EQ(OrderRole::parse(r.as_str()), r);
}

TEST(StrategyOrders, SimOrderAndFillLiterals) {
    SimOrder o{
        "oeabc-3-so2",   OrderRole::safety(2), OrderSide::Buy, OrderType::Limit, 97.5, 0.25, 0,
        OrderState::Open};
    EXPECT_EQ(compact(o),
              R"({"clientId":"oeabc-3-so2","role":{"role":"safety","index":2},"side":"buy",)"
              R"("kind":"limit","price":97.5,"qty":0.25,"activeFromLeg":0,"state":"open"})");
    // A role without an index writes no index key, and a price that is not a number is written as
    // null.
    o.role = OrderRole::stop_loss();
    o.kind = OrderType::StopMarket;
    o.price = NAN;
    EXPECT_EQ(compact(o),
              R"({"clientId":"oeabc-3-so2","role":{"role":"stopLoss"},"side":"buy",)"
              R"("kind":"stopMarket","price":null,"qty":0.25,"activeFromLeg":0,"state":"open"})");

    // The keys stand in the order the writer uses, since this text is both read and compared with
    // the output. The negative qty is kept as it is.
    const std::string fill_text =
        R"({"clientId":"oeabc-3-base","ts":1700000000000,"price":100.02,"qty":-1.5,)"
        R"("liquidity":"taker","feeQuote":0.075,"realizedQuote":0.0,"barOpenMs":1700000000000,)"
        R"("leg":4,"kind":"fill"})";
    auto f = read_ok<Fill>(fill_text);
    EXPECT_EQ(f.client_id, "oeabc-3-base");
    EXPECT_EQ(f.qty, -1.5);
    EXPECT_EQ(f.leg, 4u);
    EXPECT_EQ(compact(f), fill_text);
    // Order is free and extra is ignored. Whole numbers such as 10 are accepted for real fields.
    auto shuffled = read_ok<Fill>(
        R"({"kind":"funding","leg":1,"barOpenMs":5,"realizedQuote":0,"feeQuote":-0.5,)"
        R"("liquidity":"taker","qty":2,"price":10,"ts":5,"clientId":"x","extra":true})");
    EXPECT_EQ(shuffled.kind, FillKind::Funding);
    // By position: client id, time, price, quantity, liquidity, fee, realized result, bar open,
    // leg and kind.
    auto arr = read_ok<Fill>(R"(["x",5,10,2,"maker",0.1,0,5,1,"liquidation"])");
    EXPECT_EQ(arr.kind, FillKind::Liquidation);
    EXPECT_EQ(arr.liquidity, Liquidity::Maker);
}

TEST(StrategyOrders, FillReaderErrors) {
    // Holds the members without braces and without leg and kind, so that each case below adds just
    // what it needs.
    const std::string base =
        R"("clientId":"x","ts":5,"price":10,"qty":2,"liquidity":"taker","feeQuote":0,)"
        R"("realizedQuote":0,"barOpenMs":5)";
    // Errors inside a member surface at once, which is why the objects with a lone bad member
    // never report the missing ones. An id of 48 bytes is one over the limit of 47.
    const std::pair<std::string, std::string> cases[] = {
        {"{" + base + R"(,"kind":"fill"})", "missing field `leg`"},
        {"{" + base + R"(,"leg":1})", "missing field `kind`"},
        {"{" + base + R"(,"leg":1,"kind":"Fill"})",
         "unknown variant `Fill`, expected one of `fill`, `funding`, `liquidation`"},
        {"{" + base + R"(,"leg":1,"kind":"fill","ts":6})", "duplicate field `ts`"},
        {R"({"liquidity":"MAKER"})", "unknown variant `MAKER`, expected `maker` or `taker`"},
        {R"({"ts":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"price":null})", "invalid type: null, expected f64"},
        {R"({"clientId":")" + std::string(48, 'a') + R"("})",
         "invalid value: string \"" + std::string(48, 'a') +
             "\", expected a client id of at most 47 bytes"},
        {R"(["x",5,10,2,"maker",0.1,0,5,1])",
         "invalid length 9, expected struct Fill with 10 elements"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(doc_error<Fill>(input), message) << input;
}

TEST(StrategyOrders, BarCheckRefusesWhatCannotBeWalked) {
    const Bar good{std::nullopt, 0, 59'999, 100, 101, 99, 100.5, false};
    EXPECT_TRUE(check_bar(good));
    // Applies one change to a copy of the good bar and returns the error, or <ok> if the bar
    // passes, so that each check below differs from the good bar in one respect.
    auto with = [&](auto change) {
        Bar b = good;
        change(b);
        return check_bar(b) ? std::string("<ok>") : check_bar(b).error();
    };
    EXPECT_EQ(with([](Bar& b) { b.open = NAN; }), "barInvalid");
    EXPECT_EQ(with([](Bar& b) { b.high = INFINITY; }), "barInvalid");
    EXPECT_EQ(with([](Bar& b) { b.low = 0; }), "barInvalid");
    EXPECT_EQ(with([](Bar& b) { b.close = -1; }), "barInvalid");
    // A low of 102 lies above the high of 101.
    EXPECT_EQ(with([](Bar& b) { b.low = 102; }), "barInvalid");
    EXPECT_EQ(with([](Bar& b) { b.funding = NAN; }), "barInvalid");
    // Funding may be negative, unlike a price; a value that is not a number was refused above.
    EXPECT_EQ(with([](Bar& b) { b.funding = -0.0001; }), "<ok>");
    // High and low are both 100 while the close stays 100.5. The check compares high with low but
    // does not require open and close to lie between them.
    EXPECT_EQ(with([](Bar& b) { b.high = b.low = 100; }), "<ok>");
}

TEST(StrategyOrders, KlineBecomesABarWithoutFunding) {
    // The times and four prices carry over unchanged. Funding stays absent, and it is not flagged
    // as unknown either.
    binance::Kline k{1'700'000'040'000, 10, 12, 9, 11, 1'700'000'099'999};
    Bar b = engine::to_bar(k);
    EXPECT_EQ(b.open_ms, 1'700'000'040'000u);
    EXPECT_EQ(b.close_ms, 1'700'000'099'999u);
    EXPECT_EQ(b.open, 10);
    EXPECT_EQ(b.high, 12);
    EXPECT_EQ(b.low, 9);
    EXPECT_EQ(b.close, 11);
    EXPECT_FALSE(b.funding);
    EXPECT_FALSE(b.funding_unknown);
}
