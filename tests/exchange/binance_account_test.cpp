#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/providers/binance_auth.h"
#include "exchange/providers/binance_requests.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;

namespace {
class BinanceAccount : public BinanceFixture {
  protected:
    BinanceAccount() { state.clock_synced = true; }
    BinanceHttp production() {
        auto b = bases();
        b.production = true;
        return BinanceHttp(client, b, clock, state, rules);
    }
};
}  // namespace

TEST_F(BinanceAccount, ReadsTheAccountWithItsOpenPositions) {
    fake.set_wallet(1500);
    auto q = market_open_query("BTCUSDT", false, "oe1234567890abcdefgh", 0.5, bn.now_ms());
    ASSERT_TRUE(bn.signed_request(signer(), "POST", "/fapi/v1/order", *q, kKey));
    fake.set_mark("BTCUSDT", 64000);
    auto acct = fetch_binance_futures_account(bn, kKey, signer());
    ASSERT_TRUE(acct) << describe(acct.error());
    ASSERT_EQ(acct->positions.size(), 1u);
    EXPECT_EQ(acct->positions[0], (exchange::FuturesPosition{"BTCUSDT", -0.5, 65000, 500}));
    EXPECT_NEAR(acct->totalWalletBalance, 1500 - 65000 * 0.5 * 0.0004, 1e-9);
    EXPECT_NEAR(acct->availableBalance, acct->totalWalletBalance + 500, 1e-9);
    EXPECT_EQ(
        exchange::to_json(*acct).dump(),
        R"({"totalWalletBalance":1487.0,"availableBalance":1987.0,"totalUnrealizedPnl":500.0,)"
        R"("positions":[{"symbol":"BTCUSDT","positionAmt":-0.5,"entryPrice":65000.0,"unrealizedPnl":500.0}]})");
}

TEST_F(BinanceAccount, RawAccountRules) {
    RawFuturesAccount raw{
        "10.5",
        "abc",
        "-1",
        {{"A", "0.000", "1", "1"}, {"B", "-0.5", "abc", "2"}, {"C", "x", "1", "1"}}};
    auto a = to_futures_account(raw);
    EXPECT_EQ(a.totalWalletBalance, 10.5);
    EXPECT_EQ(a.availableBalance, 0);
    EXPECT_EQ(a.totalUnrealizedPnl, -1);
    ASSERT_EQ(a.positions.size(), 1u);
    EXPECT_EQ(a.positions[0], (exchange::FuturesPosition{"B", -0.5, 0, 2}));

    fake.http().enqueue(
        "GET", "/fapi/v2/account",
        {.body =
             R"({"totalWalletBalance":10,"availableBalance":"1","totalUnrealizedProfit":"0","positions":[]})"});
    EXPECT_EQ(fetch_binance_futures_account(bn, kKey, signer()).error().kind, Kind::Unknown);
    fake.http().enqueue("GET", "/fapi/v2/account",
                        {.status = 401, .body = R"({"code":-2015,"msg":"Invalid API-key."})"});
    EXPECT_EQ(fetch_binance_futures_account(bn, kKey, signer()).error(),
              BinanceKeyCheckError::invalid_credentials(-2015, "Invalid API-key."));
}

TEST_F(BinanceAccount, ProductionKeyCheckReadsTheRestrictions) {
    auto prod = production();
    fake.set_restrictions(Json::parse(
        R"({"ipRestrict":true,"createTime":1623840271000,"enableWithdrawals":false,"enableInternalTransfer":false,)"
        R"("permitsUniversalTransfer":true,"enableReading":true})"));
    auto p = check_binance_permissions(prod, kKey, signer());
    ASSERT_TRUE(p) << describe(p.error());
    EXPECT_EQ(*p, (BinanceKeyPermissions{true, false, true, true, 1623840271000}));
    EXPECT_EQ(fake.http().count("GET", "/fapi/v1/time"), 1u);  // synced first
    auto req = fake.http().requests("GET", "/sapi/v1/account/apiRestrictions").at(0);
    EXPECT_EQ(req.param("recvWindow"), "10000");
    EXPECT_EQ(req.header("X-MBX-APIKEY"), kKey);
    EXPECT_EQ(fake.http().count("GET", "/fapi/v2/account"), 0u);

    fake.set_restrictions(Json::parse(
        R"({"createTime":0,"enableWithdrawals":true,"enableInternalTransfer":false,"permitsUniversalTransfer":false,"enableFutures":false})"));
    EXPECT_EQ(*check_binance_permissions(prod, kKey, signer()),
              (BinanceKeyPermissions{false, true, false, std::nullopt, std::nullopt}));
}

TEST_F(BinanceAccount, ProductionKeyCheckAnswers) {
    auto prod = production();
    struct Case {
        int status;
        const char* body;
        BinanceKeyCheckError want;
    } cases[] = {
        {400, R"({"code":-1021,"msg":"Timestamp"})", BinanceKeyCheckError::network_unavailable()},
        {400, R"({"code":-2015,"msg":"Invalid API-key."})",
         BinanceKeyCheckError::invalid_credentials(-2015, "Invalid API-key.")},
        {400, R"({"code":-1007,"msg":"t"})",
         BinanceKeyCheckError::invalid_credentials(0, "HTTP 400")},
        {400, R"({"code":-1100,"msg":"Illegal"})",
         BinanceKeyCheckError::invalid_credentials(-1100, "Illegal")},
        {401, "<html>", BinanceKeyCheckError::invalid_credentials(0, "HTTP 401")},
        {400, "", BinanceKeyCheckError::invalid_credentials(0, "HTTP 400")},
        {429, R"({"code":-1003,"msg":"Too many"})", BinanceKeyCheckError::network_unavailable()},
        {418, "", BinanceKeyCheckError::network_unavailable()},
        {503, "", BinanceKeyCheckError::network_unavailable()},
        {200, R"({"enableWithdrawals":false})", BinanceKeyCheckError::network_unavailable()},
    };
    for (const auto& c : cases) {
        fake.http().enqueue("GET", "/sapi/v1/account/apiRestrictions",
                            {.status = c.status, .body = c.body});
        auto r = check_binance_permissions(prod, kKey, signer());
        ASSERT_FALSE(r) << c.status << c.body;
        EXPECT_EQ(r.error(), c.want) << c.status << " " << c.body << " -> " << describe(r.error());
    }
    // The key check neither obeys nor raises the transport's stops.
    EXPECT_EQ(state.hold_until_ms.load(), 0u);
    EXPECT_EQ(state.ban_until_ms.load(), 0u);
    state.ban_until_ms = UINT64_MAX;
    EXPECT_TRUE(check_binance_permissions(prod, kKey, signer()));
}

TEST_F(BinanceAccount, TestNetworkKeyCheckReadsTheAccount) {
    auto p = check_binance_permissions(bn, kKey, signer());
    ASSERT_TRUE(p) << describe(p.error());
    EXPECT_EQ(*p, (BinanceKeyPermissions{true, false, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(fake.http().count("GET", "/sapi/v1/account/apiRestrictions"), 0u);
    EXPECT_EQ(fake.http().count("GET", "/fapi/v2/account"), 1u);
    auto bad = check_binance_permissions(bn, "someone-else", signer());
    EXPECT_EQ(bad.error().kind, Kind::InvalidCredentials);
}
