#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/providers/binance_fills.h"
#include "exchange/providers/binance_income.h"
#include "exchange/providers/binance_parse.h"
#include "exchange/providers/binance_requests.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;

TEST(BinanceParse, OrderFillAndState) {
    auto fill = parse_order_fill(
        R"({"orderId":7,"executedQty":"0.010","avgPrice":"0.00","cumQuote":"650.50"})");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->orderId, 7);
    EXPECT_DOUBLE_EQ(fill->avgPrice, 65050);
    EXPECT_DOUBLE_EQ(fill->executedQty, 0.01);

    const char* unfilled =
        R"({"orderId":7,"status":"NEW","executedQty":"0","avgPrice":"0.00","cumQuote":"0"})";
    EXPECT_FALSE(parse_order_fill(unfilled));
    auto st = parse_order_state(unfilled);
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, (OrderState{7, "NEW", 0, 0, false}));

    EXPECT_FALSE(
        parse_order_fill(R"({"orderId":7,"executedQty":"1","avgPrice":"n/a","cumQuote":"5"})"));
    EXPECT_DOUBLE_EQ(
        parse_order_fill(R"({"orderId":7,"executedQty":"2","avgPrice":null,"cumQuote":"5"})")
            ->avgPrice,
        2.5);
    EXPECT_FALSE(parse_order_fill(R"({"orderId":7,"executedQty":0.01,"avgPrice":"5"})"));
    EXPECT_FALSE(parse_order_state(R"({"orderId":7,"status":"NEW","executedQty":0.01})"));
    EXPECT_FALSE(parse_order_fill(R"({"orderId":7,"executedQty":" 1","avgPrice":"5"})"));
    EXPECT_FALSE(parse_order_fill(R"({"orderId":7,"orderId":8,"executedQty":"1","avgPrice":"5"})"));
    EXPECT_FALSE(
        parse_order_state(R"({"orderId":7,"status":"FILLED","executedQty":"1","avgPrice":"5"} x)"));
    EXPECT_TRUE(
        parse_order_state(R"({"orderId":7,"status":"FILLED","executedQty":"1","avgPrice":"5"} )")
            ->filled);

    EXPECT_EQ(parse_order_ack(R"({"orderId":9223372036854775807})"), INT64_MAX);
    EXPECT_FALSE(parse_order_ack(R"({"orderId":9223372036854775808})"));
    EXPECT_FALSE(parse_order_ack(R"({"orderId":"5"})"));
    EXPECT_FALSE(parse_order_ack(R"({"orderId":5.0})"));
    EXPECT_FALSE(parse_order_ack(R"({"code":-2019})"));
}

TEST(BinanceParse, OpenOrderRows) {
    auto rows = parse_open_orders(R"([
        {"orderId":1,"symbol":"BTCUSDT","side":"SELL","type":"STOP_MARKET","stopPrice":" 61000 ","price":"0",
         "origQty":"0.5","closePosition":true,"reduceOnly":"true","clientOrderId":""},
        {"orderId":2,"symbol":"ETHUSDT","side":"BUY","type":"","origType":"LIMIT","price":3000,"origQty":"1",
         "reduceOnly":"True","clientOrderId":"oeabc"}])");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], (OpenOrder{1, false, "BTCUSDT", "SELL", "STOP_MARKET", 61000,
                                     std::nullopt, std::nullopt, true, true, std::nullopt}));
    EXPECT_EQ((*rows)[1], (OpenOrder{2, false, "ETHUSDT", "BUY", "LIMIT", std::nullopt, 3000, 1,
                                     false, false, std::string("oeabc")}));
    EXPECT_EQ(
        to_json((*rows)[0]).dump(),
        R"({"id":1,"algo":false,"symbol":"BTCUSDT","side":"SELL","orderType":"STOP_MARKET","trigger":61000.0,)"
        R"("price":null,"qty":null,"closePosition":true,"reduceOnly":true,"clientId":null})");
    EXPECT_FALSE(parse_open_orders(R"([{"orderId":1,"symbol":"","side":"SELL"}])"));
    EXPECT_FALSE(parse_open_orders(R"([{"orderId":"1","symbol":"X","side":"SELL"}])"));
    EXPECT_EQ(parse_open_orders("[]")->size(), 0u);

    auto algos = parse_open_algo_orders(R"({"orders":[{"algoId":9,"symbol":"BTCUSDT","side":"SELL",
        "orderType":"STOP_MARKET","slTriggerPrice":"61000","quantity":"0.1","clientAlgoId":"c1","reduceOnly":1}]})");
    ASSERT_TRUE(algos);
    EXPECT_EQ((*algos)[0], (OpenOrder{9, true, "BTCUSDT", "SELL", "STOP_MARKET", 61000,
                                      std::nullopt, 0.1, false, false, std::string("c1")}));

    EXPECT_EQ(parse_open_count("[]"), 0u);
    EXPECT_EQ(parse_open_count(R"({"orders":[1,2]})"), 2u);
    EXPECT_EQ(parse_open_count(R"({"code":-1,"msg":"x"})"), std::nullopt);
}

TEST(BinanceParse, AlgoRecentAndPositionMode) {
    EXPECT_EQ(parse_algo_trigger(R"({"triggerPrice":"-5"})"), -5);
    EXPECT_EQ(parse_algo_trigger(R"({"triggerPrice":"0"})"), std::nullopt);
    EXPECT_EQ(parse_algo_trigger(R"({"slTriggerPrice":"5"})"), std::nullopt);
    EXPECT_EQ(parse_algo_status(R"({"algoId":3,"algoStatus":"TRIGGERED"})"),
              std::optional<std::optional<std::string>>(std::string("TRIGGERED")));
    EXPECT_EQ(parse_algo_status(R"({"algoId":3})"),
              std::make_optional(std::optional<std::string>()));
    EXPECT_EQ(parse_algo_status(R"({"algoId":"3"})"), std::nullopt);
    EXPECT_EQ(read_raw_algo(R"({"algoId":44})")->algoId, 44);

    auto recent =
        parse_recent_orders(R"([{"orderId":1,"side":"SELL","status":"FILLED","executedQty":"2",
        "closePosition":true,"cumQuote":"10","updateTime":123},{"orderId":2,"side":"buy","status":"NEW","executedQty":"0"}])");
    ASSERT_TRUE(recent);
    EXPECT_EQ((*recent)[0], (RecentOrder{1, "", "FILLED", false, true, 2, 5, 123}));
    EXPECT_EQ((*recent)[1], (RecentOrder{2, "", "NEW", false, false, 0, 0, 0}));
    EXPECT_FALSE(
        parse_recent_orders(R"([{"orderId":1,"side":"BUY","status":"NEW","executedQty":1}])"));

    EXPECT_EQ(parse_dual_side(R"({"dualSidePosition":true})"), true);
    EXPECT_EQ(parse_dual_side(R"({"dualSidePosition":"true"})"), std::nullopt);
}

namespace {
UserTrade trade(int64_t id, TradeSide side, double price, double qty, uint64_t time,
                int64_t order = 1, std::string asset = "USDT") {
    return UserTrade{id, order, side, price, qty, 0.01, std::move(asset), time};
}
constexpr auto B = TradeSide::Buy;
constexpr auto S = TradeSide::Sell;
}  // namespace

TEST(BinanceFills, SummaryWalk) {
    std::vector<UserTrade> t{trade(1, B, 100, 0.01, 1), trade(2, B, 110, 0.01, 2),
                             trade(3, S, 120, 0.02, 3)};
    auto s = summarize_fills(t, true, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->entryQty, 0.02);
    EXPECT_DOUBLE_EQ(s->entryAvgPrice, 105);
    EXPECT_DOUBLE_EQ(s->exitQty, 0.02);
    EXPECT_DOUBLE_EQ(s->exitAvgPrice, 120);
    EXPECT_TRUE(s->feesAllUsdt);
    EXPECT_DOUBLE_EQ(s->commissionSum, 0.03);
    std::vector<UserTrade> rev(t.rbegin(), t.rend());
    EXPECT_DOUBLE_EQ(summarize_fills(rev, true, std::nullopt)->entryAvgPrice, 105);

    // A sell before the first buy is not counted; a later re-entry ends the walk.
    std::vector<UserTrade> u{trade(9, S, 90, 1, 0), trade(1, B, 100, 0.01, 1),
                             trade(2, S, 100, 0.005, 2), trade(3, B, 100, 0.01, 3),
                             trade(4, S, 100, 0.015, 4)};
    auto w = summarize_fills(u, true, std::nullopt);
    EXPECT_DOUBLE_EQ(w->entryQty, 0.01);
    EXPECT_DOUBLE_EQ(w->exitQty, 0.005);

    // The entry order fixes the start; a foreign asset clears feesAllUsdt.
    std::vector<UserTrade> v{trade(1, B, 50, 1, 1000, 5), trade(2, B, 100, 1, 61000, 77),
                             trade(3, S, 110, 1, 62000, 8, "BNB"), trade(4, S, 1, 5, 63000, 9)};
    auto x = summarize_fills(v, true, 77);
    EXPECT_DOUBLE_EQ(x->entryAvgPrice, 100);
    EXPECT_DOUBLE_EQ(x->exitQty, 1);  // the walk ended at the full exit
    EXPECT_FALSE(x->feesAllUsdt);
    EXPECT_DOUBLE_EQ(summarize_fills(v, true, 12345)->entryQty, 2);  // no match: first buy

    // Equal times go by id; within 1e-9 counts as complete.
    std::vector<UserTrade> y{trade(2, S, 10, 0.999999999999, 5), trade(1, B, 10, 1, 5),
                             trade(3, S, 10, 1, 6)};
    EXPECT_DOUBLE_EQ(summarize_fills(y, true, std::nullopt)->exitQty, 0.999999999999);
    // Short positions enter by selling.
    std::vector<UserTrade> z{trade(1, S, 10, 1, 1), trade(2, B, 8, 1, 2)};
    EXPECT_DOUBLE_EQ(summarize_fills(z, false, std::nullopt)->exitAvgPrice, 8);
    EXPECT_FALSE(summarize_fills({trade(1, B, 1, 1, 1)}, true, std::nullopt));
    EXPECT_FALSE(summarize_fills({trade(1, S, 1, 1, 1)}, true, std::nullopt));
    EXPECT_FALSE(summarize_fills({}, true, std::nullopt));
}

TEST(BinanceFills, ParseUserTrades) {
    const char* ok =
        R"([{"id":1,"orderId":2,"side":"BUY","price":"100.5","qty":"0.01","commission":"0.0004",
        "commissionAsset":"USDT","time":5,"maker":false}])";
    auto t = parse_user_trades(ok);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[0], (UserTrade{1, 2, TradeSide::Buy, 100.5, 0.01, 0.0004, "USDT", 5}));
    EXPECT_EQ(parse_user_trades("[]")->size(), 0u);
    EXPECT_FALSE(parse_user_trades(
        R"([{"id":1,"orderId":2,"side":"sell","price":"1","qty":"1","commission":"0","commissionAsset":"USDT","time":5}])"));
    EXPECT_FALSE(parse_user_trades(
        R"([{"id":1,"orderId":2,"side":"SELL","price":"1","qty":"1","commission":"0","time":5}])"));
    EXPECT_FALSE(parse_user_trades(
        R"([{"id":1,"orderId":2,"side":"SELL","price":"1,5","qty":"1","commission":"0","commissionAsset":"USDT","time":5}])"));
}

TEST(BinanceIncome, CommissionRowsOutcomesAndIds) {
    auto rows = parse_commissions(R"([
        {"symbol":"ETHUSDT","incomeType":"COMMISSION","tradeId":" 5 ","time":20},
        {"symbol":"BTCUSDT","incomeType":"FUNDING_FEE","tradeId":"","time":1},
        {"symbol":"BTCUSDT","incomeType":"COMMISSION","tradeId":9,"time":10},
        {"symbol":"BTCUSDT","incomeType":"COMMISSION","tradeId":3,"time":20},
        {"symbol":"","incomeType":"COMMISSION","tradeId":4,"time":1},
        {"symbol":"BTCUSDT","incomeType":"COMMISSION","tradeId":5.0,"time":1},
        {"symbol":"BTCUSDT","incomeType":"COMMISSION","tradeId":"5x","time":1},
        {"symbol":"BTCUSDT","incomeType":"COMMISSION","time":1}])");
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<CommissionRow>{
                         {"BTCUSDT", 9, 10}, {"BTCUSDT", 3, 20}, {"ETHUSDT", 5, 20}}));
    EXPECT_EQ(parse_commissions("[]")->size(), 0u);
    EXPECT_FALSE(parse_commissions(R"([{"symbol":"X","incomeType":"COMMISSION","tradeId":1}])"));
    EXPECT_FALSE(
        parse_commissions(R"([{"symbol":"X","incomeType":"COMMISSION","tradeId":1,"time":"1"}])"));
    EXPECT_FALSE(
        parse_commissions(R"([{"symbol":null,"incomeType":"COMMISSION","tradeId":1,"time":1}])"));

    EXPECT_EQ(parse_algo_outcome(R"({"algoStatus":"FINISHED","actualOrderId":0})")->actual_order_id,
              std::nullopt);
    EXPECT_EQ(
        parse_algo_outcome(R"({"algoStatus":"FINISHED","actualOrderId":"123"})")->actual_order_id,
        123);
    EXPECT_EQ(parse_algo_outcome(R"({"actualOrderId":""})")->status, "");
    EXPECT_EQ(parse_client_order_id(R"({"orderId":1})"), "");
    EXPECT_EQ(parse_client_order_id(R"({"clientOrderId":null})"), std::nullopt);

    EXPECT_EQ(id_value(*json::parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(id_value(*json::parse(R"("-9223372036854775808")")), INT64_MIN);
    EXPECT_EQ(id_value(*json::parse(R"("9223372036854775808")")), std::nullopt);
    EXPECT_EQ(id_value(*json::parse(R"("+7")")), 7);
    EXPECT_EQ(id_value(*json::parse(R"("-")")), std::nullopt);
    EXPECT_EQ(id_value(*json::parse("5e3")), std::nullopt);
    EXPECT_EQ(id_value(*json::parse("true")), std::nullopt);
}

// One position's life on the fake: entry, protective stop, trigger, and the
// answers every reader sees along the way.
TEST_F(BinanceFixture, PositionLifeCycleThroughTheFake) {
    auto send = [&](const char* method, const char* path, const std::string& q) {
        auto r = bn.signed_request(signer(), method, path, q, kKey);
        EXPECT_TRUE(r) << method << " " << path << " " << describe(r.error());
        return r ? *r : std::string();
    };
    const std::string cid = entry_client_id("3f2b8c1e-9a4d-4e7f-b6a5-0c1d2e3f4a5b", 7);
    auto placed =
        send("POST", "/fapi/v1/order", *market_open_query("BTCUSDT", true, cid, 0.02, bn.now_ms()));
    auto order_id = parse_order_ack(placed);
    ASSERT_TRUE(order_id);
    auto fill = parse_order_fill(placed);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->avgPrice, 65000);
    EXPECT_EQ(fill->executedQty, 0.02);

    auto by_cid = parse_order_state(
        send("GET", "/fapi/v1/order", "symbol=BTCUSDT&origClientOrderId=" + cid + "&timestamp=1"));
    ASSERT_TRUE(by_cid);
    EXPECT_TRUE(by_cid->filled);
    EXPECT_EQ(by_cid->orderId, *order_id);
    EXPECT_EQ(parse_client_order_id(
                  send("GET", "/fapi/v1/order",
                       "symbol=BTCUSDT&orderId=" + std::to_string(*order_id) + "&timestamp=1")),
              cid);
    EXPECT_EQ(client_id_owner(cid), ClientIdOwner::Ours);

    auto stop = send("POST", "/fapi/v1/algoOrder",
                     *protective_query("BTCUSDT", true, false, 60000, bn.now_ms()));
    auto algo = read_raw_algo(stop);
    ASSERT_TRUE(algo);
    EXPECT_EQ(parse_algo_trigger(stop), 60000);
    auto open_algos = parse_open_algo_orders(send("GET", "/fapi/v1/openAlgoOrders", "timestamp=1"));
    ASSERT_EQ(open_algos->size(), 1u);
    EXPECT_TRUE((*open_algos)[0].closePosition);
    EXPECT_EQ(parse_open_count(send("GET", "/fapi/v1/openOrders", "symbol=BTCUSDT&timestamp=1")),
              0u);
    EXPECT_EQ(parse_dual_side(send("GET", "/fapi/v1/positionSide/dual", "timestamp=1")), false);

    fake.set_mark("BTCUSDT", 60000);
    ASSERT_TRUE(fake.trigger_algo(algo->algoId));
    auto outcome = parse_algo_outcome(send(
        "GET", "/fapi/v1/algoOrder", "algoId=" + std::to_string(algo->algoId) + "&timestamp=1"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, "FINISHED");
    ASSERT_TRUE(outcome->actual_order_id);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);

    // The last 7 days: the longest window the venue answers.
    const uint64_t now = bn.now_ms();
    auto trades = parse_user_trades(send(
        "GET", "/fapi/v1/userTrades",
        "symbol=BTCUSDT&startTime=" + std::to_string(now - std::min<uint64_t>(now, 604'800'000)) +
            "&endTime=" + std::to_string(now) + "&limit=1000&timestamp=1"));
    ASSERT_TRUE(trades);
    auto summary = summarize_fills(*trades, true, *order_id);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->entryAvgPrice, 65000);
    EXPECT_EQ(summary->exitAvgPrice, 60000);
    EXPECT_TRUE(summary->feesAllUsdt);

    auto commissions = parse_commissions(
        send("GET", "/fapi/v1/income",
             "incomeType=COMMISSION&startTime=0&endTime=" + std::to_string(bn.now_ms()) +
                 "&limit=100&timestamp=1"));
    ASSERT_TRUE(commissions);
    EXPECT_EQ(commissions->size(), 2u);
    auto recent = parse_recent_orders(
        send("GET", "/fapi/v1/allOrders", "symbol=BTCUSDT&limit=10&timestamp=1"));
    ASSERT_EQ(recent->size(), 2u);
    EXPECT_TRUE((*recent)[0].isBuy);
    EXPECT_TRUE((*recent)[1].reduceOnly);

    // Account settings, and answers that cannot be read.
    send("POST", "/fapi/v1/leverage", "symbol=BTCUSDT&leverage=7&timestamp=1");
    EXPECT_EQ(fake.leverage("BTCUSDT"), 7);
    auto same = bn.signed_request(signer(), "POST", "/fapi/v1/marginType",
                                  "symbol=BTCUSDT&marginType=CROSSED&timestamp=1", kKey);
    EXPECT_EQ(same.error().code, -4046);
    send("POST", "/fapi/v1/positionSide/dual", "dualSidePosition=true&timestamp=1");
    EXPECT_EQ(parse_dual_side(send("GET", "/fapi/v1/positionSide/dual", "timestamp=1")), true);
    fake.malformed_next("POST", "/fapi/v1/order");
    auto garbled =
        send("POST", "/fapi/v1/order", *market_open_query("BTCUSDT", true, cid, 0.01, 1));
    EXPECT_EQ(parse_order_ack(garbled), std::nullopt);
    EXPECT_EQ(parse_order_fill(garbled), std::nullopt);
    fake.refuse_next("GET", "/fapi/v1/openOrders", 429, "{}", "3");
    EXPECT_EQ(
        bn.signed_request(signer(), "GET", "/fapi/v1/openOrders", "timestamp=1", kKey).error().kind,
        Kind::RateLimited);
    EXPECT_EQ(state.hold_until_ms.load(), static_cast<uint64_t>(clock.now_ms() + 3000));
    clock.advance(3000);

    // Unknown orders come back as the exchange's refusal.
    auto gone = bn.signed_request(signer(), "DELETE", "/fapi/v1/order",
                                  "symbol=BTCUSDT&orderId=1&timestamp=1", kKey);
    EXPECT_EQ(gone.error(), BinanceKeyCheckError::rejected(-2011, "Unknown order sent."));
}
