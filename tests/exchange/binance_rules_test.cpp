#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/providers/binance_rules.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;

namespace {
std::string info(const std::string& entries) {
    return R"({"timezone":"UTC","symbols":[)" + entries + "]}";
}
const std::string kLot =
    R"({"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.002","maxQty":"1000"})";
const std::string kPrice = R"({"filterType":"PRICE_FILTER","tickSize":"0.10"})";
}  // namespace

TEST(BinanceRules, RulesOfEntries) {
    auto map = parse_all_rules(info(
        R"({"symbol":"A","status":"TRADING","filters":[)" + kLot + "," + kPrice +
        R"(,{"filterType":"MARKET_LOT_SIZE","maxQty":"120"},{"filterType":"NOTIONAL","minNotional":"5"}]},)"
        R"({"symbol":"B","status":"BREAK","filters":[)" +
        kLot + "," + kPrice +
        R"(,{"filterType":"MARKET_LOT_SIZE","maxQty":"0"},{"filterType":"MIN_NOTIONAL","notional":"10"},{"filterType":"NOTIONAL","minNotional":"5"}]},)"
        R"({"symbol":"C","filters":[)" +
        kLot + "]}," + R"({"symbol":"D","filters":[{"filterType":"LOT_SIZE","minQty":"1"},)" +
        kPrice + "]}," + R"({"symbol":"E","filters":[)" + kLot + "," + kPrice + "]}"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at("A"), (SymbolRules{120.0, 0.001, 0.002, 0.1, 5, true}));
    EXPECT_EQ(map->at("B"), (SymbolRules{std::nullopt, 0.001, 0.002, 0.1, 10, false}));
    EXPECT_TRUE(map->at("E").trading);  // no status
    EXPECT_FALSE(map->count("C"));      // no price filter
    EXPECT_FALSE(map->count("D"));      // no step

    EXPECT_FALSE(parse_all_rules(
        info(R"({"symbol":"A","filters":[{"filterType":"LOT_SIZE","stepSize":0.001}]})")));
    EXPECT_FALSE(parse_all_rules(info(R"({"symbol":"A"})")));
    EXPECT_EQ(parse_all_rules(info(""))->size(), 0u);
    auto one =
        parse_symbol_rules(info(R"({"symbol":"A","filters":[)" + kLot + "," + kPrice + "]}"), "A");
    EXPECT_TRUE(one);
    EXPECT_FALSE(
        parse_symbol_rules(info(R"({"symbol":"A","filters":[)" + kLot + "," + kPrice + "]}"), "a"));
}

TEST(BinanceRules, CacheFreshnessAndKnownAbsent) {
    fakes::FakeClock clock;
    RulesCache cache(clock);
    EXPECT_EQ(cache.cached("b1", "BTCUSDT").state, RulesLookup::State::Miss);
    SymbolRules r{std::nullopt, 0.001, 0.001, 0.1, 5, true};
    cache.store("b1", {{"BTCUSDT", r}});
    auto hit = cache.cached("b1", "BTCUSDT");
    EXPECT_EQ(hit.state, RulesLookup::State::Found);
    EXPECT_EQ(hit.rules, r);
    EXPECT_EQ(cache.cached("b1", "ETHUSDT").state, RulesLookup::State::KnownAbsent);
    EXPECT_EQ(cache.cached("b2", "BTCUSDT").state, RulesLookup::State::Miss);
    clock.advance(899'999);
    EXPECT_EQ(cache.cached("b1", "BTCUSDT").state, RulesLookup::State::Found);
    clock.advance(1);
    EXPECT_EQ(cache.cached("b1", "BTCUSDT").state, RulesLookup::State::Miss);
    cache.store("b1", {});
    EXPECT_EQ(cache.cached("b1", "BTCUSDT").state, RulesLookup::State::KnownAbsent);
    cache.store("b2", {{"BTCUSDT", r}});
    cache.invalidate();
    EXPECT_EQ(cache.cached("b1", "BTCUSDT").state, RulesLookup::State::Miss);
    EXPECT_EQ(cache.cached("b2", "BTCUSDT").state, RulesLookup::State::Miss);
}

TEST(BinanceRules, CloseParts) {
    using V = std::vector<double>;
    EXPECT_EQ(close_parts(250, 100, 1, 1), (V{100, 100, 50}));
    EXPECT_EQ(close_parts(300, 100, 1, 1), (V{100, 100, 100}));
    auto big = close_parts(6000, 100, 1, 1);
    ASSERT_EQ(big.size(), 51u);
    EXPECT_EQ(big.back(), 1000);
    auto small = close_parts(0.0123, 0.005, 0.001, 0.001);
    ASSERT_EQ(small.size(), 3u);
    EXPECT_DOUBLE_EQ(small[2], 0.0023);
    EXPECT_EQ(close_parts(250, 120.5, 1, 1), (V{120, 120, 10}));
    EXPECT_EQ(close_parts(0.01, 0.004, 0.001, 0.005), (V{0.01}));  // cap below the minimum
    EXPECT_EQ(close_parts(0, 100, 1, 1), V{});
    EXPECT_EQ(close_parts(0, std::nullopt, 1, 1), (V{0}));
    EXPECT_EQ(close_parts(250, std::nullopt, 1, 1), (V{250}));
}

TEST(BinanceRules, LiveMinimumOrder) {
    auto rules = [](double step, double min_qty, double min_notional) {
        return SymbolRules{std::nullopt, step, min_qty, 0.1, min_notional, true};
    };
    EXPECT_EQ(rules(0.001, 0.001, 100).live_min_order_usdt(50000), 150);
    EXPECT_EQ(rules(0.001, 0.001, 5).live_min_order_usdt(50000), 50);
    EXPECT_EQ(rules(1, 1, 5).live_min_order_usdt(0.25), 5.25);
    EXPECT_EQ(rules(0.01, 0.07, 0).live_min_order_usdt(3), 0.21);
    EXPECT_EQ(rules(0.01, 0.07, 0).live_min_order_usdt(0), std::nullopt);
    EXPECT_EQ(rules(0, 0.07, 0).live_min_order_usdt(3), std::nullopt);
}

TEST_F(BinanceFixture, RulesFromTheFakeExchangeInfo) {
    auto body = bn.public_get("/fapi/v1/exchangeInfo?symbol=BTCUSDT");
    ASSERT_TRUE(body);
    auto map = parse_all_rules(*body);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("BTCUSDT"), (SymbolRules{120.0, 0.001, 0.001, 0.1, 5, true}));
    rules.store(fake.base_url(), std::move(*map));
    EXPECT_EQ(rules.cached(fake.base_url(), "BTCUSDT").state, RulesLookup::State::Found);
}
