#include <gtest/gtest.h>

#include <cmath>

#include "exchange/providers/binance_requests.h"

using namespace vorlo;
using namespace vorlo::binance;

TEST(BinanceRequests, FormatDecimal) {
    struct Case {
        double x;
        const char* want;
    } cases[] = {{0.001, "0.001"}, {12.0, "12"},           {-0.5, "0.5"},     {0.000000004, "0"},
                 {100.0, "100"},   {65050.25, "65050.25"}, {0.1 + 0.2, "0.3"}};
    for (const auto& c : cases) EXPECT_EQ(format_decimal(c.x), c.want) << c.x;
}

// The form earlier versions wrote, for every install alike (part 0).
TEST(BinanceRequests, EntryClientIdKeepsLettersAndDigits) {
    EXPECT_EQ(entry_client_id("3f2b8c1e-9a4d-4e7f-b6a5-0c1d2e3f4a5b", 0),
              "oe3f2b8c1e9a4d4e7fb6a50c1d2e3f4a5b");
    EXPECT_EQ(entry_client_id(std::string(40, 'x'), 0), "oe" + std::string(34, 'x'));
    EXPECT_EQ(entry_client_id("a&b=c d", 0), "oeabcd");
}

// Keyed with the install's part: two installs trading one alert write two
// ids, and one install two ids for two alerts alike in their first letters.
TEST(BinanceRequests, EntryClientIdIsKeyedWithTheInstallsPart) {
    const std::string uuid = "3f2b8c1e-9a4d-4e7f-b6a5-0c1d2e3f4a5b";
    const std::string id = entry_client_id(uuid, 0x1234'5678'9abc'def0ULL);
    EXPECT_EQ(id, entry_client_id(uuid, 0x1234'5678'9abc'def0ULL));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.substr(0, 2), "oe");
    EXPECT_EQ(id.substr(7), "3f2b8c1e9a4d4e7fb6a50c1d2e3f4");
    EXPECT_EQ(client_id_owner(id), ClientIdOwner::Ours);
    EXPECT_NE(id, entry_client_id(uuid, 0x1234'5678'9abc'def1ULL));
    EXPECT_NE(id.substr(0, 7),
              entry_client_id(uuid.substr(0, 35) + "c", 0x1234'5678'9abc'def0ULL).substr(0, 7));
    EXPECT_EQ(entry_client_id("a&b=c d", 7).substr(7), "abcd");
    EXPECT_NE(entry_client_id("tv-1_2", 7), entry_client_id("tv-12", 7));
}

TEST(BinanceRequests, ClientIdOwner) {
    struct Case {
        std::string id;
        ClientIdOwner want;
    } cases[] = {
        {"oe" + std::string(15, 'a'), ClientIdOwner::Foreign},
        {"oe" + std::string(16, 'a'), ClientIdOwner::Ours},
        {"oe" + std::string(34, '7'), ClientIdOwner::Ours},
        {"oe" + std::string(35, '7'), ClientIdOwner::Foreign},
        {"oe1234567890abcdef-x", ClientIdOwner::Foreign},
        {"osabcdefgh-12-3", ClientIdOwner::Ours},
        {"osabcdefghi-12-3", ClientIdOwner::Foreign},
        {"osab-12", ClientIdOwner::Foreign},
        {"osab-1x-3", ClientIdOwner::Foreign},
        {"osab-1-2-3", ClientIdOwner::Foreign},
        {"autoclose-12345", ClientIdOwner::Exchange},
        {"adl_autoclose", ClientIdOwner::Exchange},
        {"settlement_autoclose-BTCUSDT", ClientIdOwner::Exchange},
        {"", ClientIdOwner::Foreign},
        {"web_abc", ClientIdOwner::Foreign},
    };
    for (const auto& c : cases) EXPECT_EQ(client_id_owner(c.id), c.want) << c.id;
}

TEST(BinanceRequests, QueryTexts) {
    EXPECT_EQ(*market_open_query("BTCUSDT", false, "oeabc", 0.01, 1700000000000),
              "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.01&newClientOrderId=oeabc&"
              "newOrderRespType=RESULT"
              "&timestamp=1700000000000");
    EXPECT_EQ(*reduce_market_query("BTCUSDT", false, 0.01, 5),
              "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01&reduceOnly=true&newOrderRespType="
              "RESULT&timestamp=5");
    EXPECT_EQ(
        *protective_query("ETHUSDT", true, true, 3456.7, 5),
        "algoType=CONDITIONAL&symbol=ETHUSDT&side=SELL&type=TAKE_PROFIT_MARKET&triggerPrice=3456.7"
        "&closePosition=true&workingType=CONTRACT_PRICE&timestamp=5");
    EXPECT_EQ(*protective_query("ETHUSDT", false, false, 3456.7, 5),
              "algoType=CONDITIONAL&symbol=ETHUSDT&side=BUY&type=STOP_MARKET&triggerPrice=3456.7"
              "&closePosition=true&workingType=CONTRACT_PRICE&timestamp=5");
    EXPECT_EQ(*reduce_stop_query("BTCUSDT", true, 0.002, 60000, 5),
              "algoType=CONDITIONAL&symbol=BTCUSDT&side=SELL&type=STOP_MARKET&triggerPrice=60000&"
              "quantity=0.002"
              "&reduceOnly=true&workingType=CONTRACT_PRICE&timestamp=5");
}

TEST(BinanceRequests, OutsideValuesCannotReshapeAnOrder) {
    const char* symbols[] = {"",
                             "btcusdt",
                             "BTCUSDT&side=BUY",
                             "BTC USDT",
                             "BTCUSDT\n",
                             "ÄBTC",
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"};
    for (const char* s : symbols) {
        EXPECT_EQ(market_open_query(s, true, "oe1", 1, 1).error(), "binanceSymbolInvalid") << s;
        EXPECT_EQ(reduce_market_query(s, true, 1, 1).error(), "binanceSymbolInvalid") << s;
        EXPECT_EQ(protective_query(s, true, false, 1, 1).error(), "binanceSymbolInvalid") << s;
        EXPECT_EQ(reduce_stop_query(s, true, 1, 1, 1).error(), "binanceSymbolInvalid") << s;
    }
    EXPECT_TRUE(market_open_query("1000PEPEUSDT", true, "oe1", 1, 1));
    EXPECT_EQ(market_open_query("BTCUSDT", true, "oe1", NAN, 1).error(), "binanceAmountInvalid");
    EXPECT_EQ(reduce_stop_query("BTCUSDT", true, 1, INFINITY, 1).error(), "binanceAmountInvalid");
    // A client id is a value like any other: encoded, never a new parameter.
    auto q = market_open_query("BTCUSDT", true, "x&reduceOnly=true", 1, 1);
    EXPECT_NE(q->find("newClientOrderId=x%26reduceOnly%3Dtrue&"), std::string::npos);
}
