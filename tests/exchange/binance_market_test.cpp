#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/providers/binance_num.h"
#include "exchange/providers/binance_symbols.h"
#include "exchange/providers/klines.h"
#include "exchange/providers/price_table.h"
#include "platform/json_value.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;

namespace {
json::Value doc(std::string_view text) {
    return *json::parse(text);
}

MarketSpec at(const MarketSpec& m, const std::string& base) {
    MarketSpec out = m;
    auto scheme = out.url.find("://");
    auto path = out.url.find('/', scheme + 3);
    out.url = base + out.url.substr(path);
    return out;
}
}  // namespace

TEST(BinancePriceTable, RowsAndSymbolFormats) {
    ASSERT_EQ(exchange_table().size(), 18u);
    EXPECT_EQ(exchange_table().front().id, "binance");
    EXPECT_EQ(exchange_table().back().id, "bitso");
    EXPECT_EQ(find("Binance"), nullptr);
    ASSERT_NE(find("woo"), nullptr);
    EXPECT_EQ(find("woo")->name, "WOO X");
    EXPECT_FALSE(find("phemex")->spot);
    EXPECT_FALSE(find("coindcx")->futures);

    struct Case {
        const char* id;
        bool futures;
        const char* symbol;
        std::optional<std::string> want;
    } cases[] = {
        {"krakenfutures", true, "BTCUSDT", "PF_XBTUSD"},
        {"krakenfutures", true, "ETHUSDT", "PF_ETHUSD"},
        {"kucoinfutures", true, "BTCUSDT", "XBTUSDTM"},
        {"bitfinex", false, "BTCUSDT", "tBTCUST"},
        {"bitfinex", false, "DOGEUSDT", "tDOGE:UST"},
        {"bitfinex", true, "BTCUSDT", "tBTCF0:USTF0"},
        {"okx", true, "BTCUSDT", "BTC-USDT-SWAP"},
        {"htx", false, "BTCUSDT", "btcusdt"},
        {"bitso", false, "BTCUSDT", "btc_usdt"},
        {"woo", true, "BTCUSDT", "PERP_BTC_USDT"},
        {"deribit", true, "BTCUSDT", "BTC_USDC-PERPETUAL"},
        {"hyperliquid", true, "BTCUSDT", "BTC"},
        {"binance", true, "BTCUSDC", std::nullopt},
        {"binance", true, "USDT", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto* row = find(c.id);
        const auto& m = c.futures ? *row->futures : *row->spot;
        EXPECT_EQ(format_symbol(c.symbol, m.symbol_format, m.symbol_suffix), c.want)
            << c.id << " " << c.symbol;
    }
}

TEST_F(BinanceFixture, BinanceFuturesPriceFollowsTheBaseInForce) {
    EXPECT_EQ(resolve_base("https://fapi.binance.com/fapi/v1/ticker/price?symbol={sym}",
                           "https://demo-fapi.binance.com"),
              "https://demo-fapi.binance.com/fapi/v1/ticker/price?symbol={sym}");
    EXPECT_EQ(resolve_base("https://api.binance.com/api/v3/ticker/price", "https://x"),
              "https://api.binance.com/api/v3/ticker/price");
    // Pointed at a local fake, no venue's price request leaves the machine.
    EXPECT_EQ(resolve_base("https://api.bybit.com/v5/market/tickers?symbol={sym}",
                           "http://127.0.0.1:4321"),
              "http://127.0.0.1:4321/v5/market/tickers?symbol={sym}");
    EXPECT_EQ(resolve_base("https://api.hyperliquid.xyz/info", "http://localhost:9"),
              "http://localhost:9/info");
    EXPECT_EQ(resolve_base("https://api.binance.com/api/v3/ticker/price", "http://10.0.0.1:9"),
              "https://api.binance.com/api/v3/ticker/price");
    // The spot base in force takes Binance's spot URLs.
    EXPECT_EQ(resolve_base("https://api.binance.com/api/v3/ticker/price", "https://x",
                           "https://spot.example"),
              "https://spot.example/api/v3/ticker/price");
    EXPECT_EQ(resolve_base("https://api.bybit.com/v5/market/tickers", "https://x", "https://s"),
              "https://api.bybit.com/v5/market/tickers");
    EXPECT_EQ(fetch_price(client, "BTCUSDT", *find("binance")->futures, fake.base_url()), 65000);
    EXPECT_EQ(fake.http().requests("GET", "/fapi/v1/ticker/price").at(0).param("symbol"),
              "BTCUSDT");
    // Spot comes from the fixed spot base; here pointed at the fake by hand.
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("binance")->spot, fake.base_url()),
                          fake.base_url()),
              65000);
    EXPECT_EQ(fetch_price(client, "ETHUSDT", *find("binance")->futures, fake.base_url()),
              std::nullopt);  // 400
}

TEST_F(BinanceFixture, PricesAreFoundByEachPathKind) {
    auto& srv = fake.http();
    srv.reply("POST", "/info", {.body = R"({"ETH":"3000","BTC":"65000.5"})"});
    srv.reply("GET", "/v2/ticker/tBTCUST", {.body = "[1,2,3,4,5,6,64999.5,8,9,10]"});
    srv.reply("GET", "/api/v5/market/ticker", {.body = R"({"data":[{"last":"0.1234"}]})"});
    srv.reply("GET", "/market_data/current_prices", {.body = R"({"BTCUSDT":65010})"});
    srv.reply("GET", "/v5/market/tickers", {.body = R"({"result":{"list":[{"lastPrice":null}]}})"});
    srv.reply("GET", "/api/v4/spot/tickers", {.body = "not json"});
    const std::string b = fake.base_url();

    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("hyperliquid")->futures, b), b), 65000.5);
    auto post = srv.requests("POST", "/info").at(0);
    EXPECT_EQ(post.body, R"({"type":"allMids"})");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("bitfinex")->spot, b), b), 64999.5);
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("okx")->futures, b), b), 0.1234);
    EXPECT_EQ(srv.requests("GET", "/api/v5/market/ticker").at(0).param("instId"), "BTC-USDT-SWAP");
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("coindcx")->spot, b), b), 65010);
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("bybit")->spot, b), b), std::nullopt);
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("gate")->spot, b), b), std::nullopt);
    EXPECT_EQ(fetch_price(client, "BTCUSDT", at(*find("mexc")->futures, b), b),
              std::nullopt);  // 404

    size_t before = srv.requests().size();
    EXPECT_EQ(fetch_price(client, "BTCUSDC", at(*find("okx")->spot, b), b), std::nullopt);
    EXPECT_EQ(fetch_price(client, "btc/../USDT", at(*find("okx")->spot, b), b), std::nullopt);
    EXPECT_EQ(srv.requests().size(), before);  // nothing sent
}

// A price text too large for a double is no price, in the one-symbol and
// the all-prices reader alike; one too small still reads as zero.
TEST_F(BinanceFixture, APriceThatIsNotFiniteIsUnreadable) {
    const std::string b = fake.base_url();
    const MarketSpec& futures = *find("binance")->futures;
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"3333333333333E3333", std::nullopt},
        {"-1e309", std::nullopt},
        {"0.0000000000000000000000000001e400", std::nullopt},
        {"123456789012345678901234567890e290", std::nullopt},
        {"1e-400", 0},
        {"100000e-330", 0},
        {"1.5e3", 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string price = std::string("\"") + c.text + "\"";
        fake.http().reply("GET", "/fapi/v1/ticker/price",
                          {.body = R"({"symbol":"BTCUSDT","price":)" + price + "}"});
        EXPECT_EQ(fetch_price(client, "BTCUSDT", futures, b), c.want);
        fake.http().reply("GET", "/fapi/v1/ticker/price",
                          {.body = R"([{"symbol":"BTCUSDT","price":)" + price + "}]"});
        auto all = fetch_all_prices(client, {"BTCUSDT"}, futures, b, b, 0);
        ASSERT_TRUE(all);
        EXPECT_EQ(all->at("BTCUSDT"), c.want);
    }
    EXPECT_EQ(strict_number("1e309"), std::nullopt);
    EXPECT_EQ(decimal_text(" 9e999 "), std::nullopt);
}

TEST(BinanceKlines, RequestShape) {
    BinanceBases bases{"https://f.test", "https://s.test", false};
    auto r = klines_request(bases, true, "BTCUSDT", std::nullopt, 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->url, "https://f.test/fapi/v1/klines?symbol=BTCUSDT&interval=1m&limit=500");
    EXPECT_EQ(klines_request(bases, false, "BTCUSDT", 1700000000000, 200)->url,
              "https://s.test/api/v3/"
              "klines?symbol=BTCUSDT&interval=1m&limit=200&startTime=1700000000000");
    EXPECT_EQ(klines_request(bases, true, "BTCUSDT&interval=1d", std::nullopt, 5).error(),
              "binanceSymbolInvalid");
    EXPECT_EQ(funding_request_limit(bases, "BTCUSDT", 1, 2, 1000)->url,
              "https://f.test/fapi/v1/fundingRate?symbol=BTCUSDT&startTime=1&endTime=2&limit=1000");
}

TEST(BinanceKlines, ParseRowsAndErrors) {
    auto ok = parse_klines(
        doc(R"([[1000,"1.5","2","1","1.75","9",60999,"x"],[61000,1.5,2,1,1.75,9,120999]])"),
        120999);
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0], (Kline{1000, 1.5, 2, 1, 1.75, 60999}));
    EXPECT_EQ((*ok)[1], (Kline{61000, 1.5, 2, 1, 1.75, 120999}));
    EXPECT_EQ(parse_klines(doc(R"([[61000,1.5,2,1,1.75,9,120999]])"), 120998)->size(), 0u);
    EXPECT_EQ(parse_klines(doc("[]"), 0)->size(), 0u);

    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"code":-1121,"msg":"Invalid symbol."})", "Invalid symbol."},
        {R"({"code":-1121,"msg":""})", ""},
        {R"({"code":-1121})", "unexpected kline response"},
        {"[5]", "kline row is not an array"},
        {"[[1,2,3,4,5,6]]", "kline row too short"},
        {R"([["1",2,3,4,5,6,7]])", "kline open time"},
        {R"([[-1,2,3,4,5,6,7]])", "kline open time"},
        {R"([[1,"x",3,4,5,6,7]])", "kline open"},
        {R"([[1,2,null,4,5,6,7]])", "kline high"},
        {R"([[1,2,3," 4",5,6,7]])", "kline low"},
        {R"([[1,2,3,4,true,6,7]])", "kline close"},
        {R"([[1,2,3,4,5,6,7.5]])", "kline close time"},
        {R"([[1,2,3,4,5,6,7],[1,2,3,4,5]])", "kline row too short"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_klines(doc(c.body), UINT64_MAX).error(), c.error) << c.body;
}

TEST_F(BinanceFixture, KlinesAndFundingFromTheFake) {
    for (uint64_t t = 0; t < 5; ++t)
        fake.add_kline(true, "BTCUSDT", 1'700'000'000'000 + t * 60'000, 100 + t, 101 + t, 99,
                       100.5);
    auto req = klines_request(bases(), true, "BTCUSDT", 1'700'000'060'000, 2);
    auto out = client.send(*req);
    ASSERT_TRUE(out);
    auto bars = parse_klines(doc(out->body), UINT64_MAX);
    ASSERT_TRUE(bars) << bars.error();
    ASSERT_EQ(bars->size(), 2u);
    EXPECT_EQ((*bars)[0].open_time_ms, 1'700'000'060'000u);
    EXPECT_EQ((*bars)[0].close_time_ms, 1'700'000'119'999u);
    EXPECT_EQ((*bars)[1].open, 102);

    fake.add_funding("BTCUSDT", 1000, 0.0001);
    fake.add_funding("BTCUSDT", 2000, -0.0002);
    fake.add_funding("BTCUSDT", 9000, 0.0003);
    auto rows = fetch_funding_limit(client, bases(), "BTCUSDT", 0, 5000, 200);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, (std::vector<FundingRow>{{1000, 0.0001}, {2000, -0.0002}}));

    fake.http().enqueue(
        "GET", "/fapi/v1/fundingRate",
        {.body = R"([{"fundingTime":1,"fundingRate":"abc"},{"fundingRate":"0.1"},)"
                 R"({"fundingTime":3,"fundingRate":0.5},{"fundingTime":4,"fundingRate":"0.25"}])"});
    EXPECT_EQ(*fetch_funding_limit(client, bases(), "BTCUSDT", 0, 5, 10),
              (std::vector<FundingRow>{{3, 0.5}, {4, 0.25}}));
    fake.http().enqueue("GET", "/fapi/v1/fundingRate",
                        {.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"});
    EXPECT_EQ(fetch_funding_limit(client, bases(), "BTCUSDT", 0, 5, 10).error(),
              "unexpected funding response");
    fake.http().enqueue("GET", "/fapi/v1/fundingRate", {.body = "[]"});
    EXPECT_EQ(fetch_funding_limit(client, bases(), "BTCUSDT", 0, 5, 10)->size(), 0u);
    fake.http().enqueue("GET", "/fapi/v1/fundingRate", {.body = "<html>"});
    EXPECT_FALSE(fetch_funding_limit(client, bases(), "BTCUSDT", 0, 5, 10));
}

TEST(BinanceSymbols, ParseKeepsTradingUsdtPerpetualsInByteOrder) {
    const char* body = R"({"symbols":[
        {"symbol":"BTCUSDT","status":"TRADING","quoteAsset":"USDT","contractType":"PERPETUAL"},
        {"symbol":"BTCUSDT_260327","status":"TRADING","quoteAsset":"USDT","contractType":"CURRENT_QUARTER"},
        {"symbol":"ETHUSDT","status":"SETTLING","quoteAsset":"USDT","contractType":"PERPETUAL"},
        {"symbol":"BTCUSDC","status":"TRADING","quoteAsset":"USDC","contractType":"PERPETUAL"},
        {"symbol":"AAVEUSDT","status":"TRADING","quoteAsset":"USDT","contractType":"PERPETUAL"},
        {"symbol":"1000PEPEUSDT","status":"TRADING","quoteAsset":"USDT","contractType":"PERPETUAL"},
        {"symbol":"AAVEUSDT","status":"TRADING","quoteAsset":"USDT","contractType":"PERPETUAL"},
        {"symbol":"XUSDT","status":"TRADING","quoteAsset":"USDT","contractType":null}]} )";
    EXPECT_EQ(*parse_usdt_symbols(body, true),
              (std::vector<std::string>{"1000PEPEUSDT", "AAVEUSDT", "BTCUSDT"}));
    EXPECT_EQ(*parse_usdt_symbols(body, false),
              (std::vector<std::string>{"1000PEPEUSDT", "AAVEUSDT", "BTCUSDT", "BTCUSDT_260327",
                                        "XUSDT"}));
    EXPECT_FALSE(parse_usdt_symbols(R"({"symbols":[{"symbol":"A","quoteAsset":"USDT"}]})", false));
    EXPECT_FALSE(parse_usdt_symbols(R"({"symbols":[]} x)", false));
}

TEST_F(BinanceFixture, SymbolListsFromTheFake) {
    fake.add_symbol({.symbol = "ETHUSDT", .status = "BREAK"});
    fake.add_symbol({.symbol = "BTCUSDT_260327", .contract_type = std::string("CURRENT_QUARTER")});
    fake.add_symbol({.symbol = "SOLUSDT", .spot = true});
    fake.add_symbol({.symbol = "BNBUSDT", .spot = true});
    EXPECT_EQ(*fetch_binance_usdt_symbols(bn, true), (std::vector<std::string>{"BTCUSDT"}));
    EXPECT_EQ(*fetch_binance_usdt_symbols(bn, false),
              (std::vector<std::string>{"BNBUSDT", "SOLUSDT"}));
    EXPECT_EQ(fake.http().requests("GET", "/api/v3/exchangeInfo").at(0).query, "permissions=SPOT");
    fake.http().enqueue("GET", "/api/v3/exchangeInfo", {.status = 500, .body = "{}"});
    EXPECT_EQ(fetch_binance_usdt_symbols(bn, false), std::nullopt);
    fake.http().enqueue("GET", "/fapi/v1/exchangeInfo", {.body = R"({"symbols":5})"});
    EXPECT_EQ(fetch_binance_usdt_symbols(bn, true), std::nullopt);
}
