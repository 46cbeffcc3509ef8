#include <gtest/gtest.h>

#include <thread>

#include "binance_fixture.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;
using namespace std::chrono_literals;

namespace {

fakes::ScriptedResponse answer(int status, std::string body, std::string retry_after = {}) {
    fakes::ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    if (!retry_after.empty()) r.headers.emplace_back("Retry-After", retry_after);
    return r;
}

// Forwards to a real client and moves the clock while the request is out.
class SlowTransport final : public http::Transport {
  public:
    SlowTransport(http::Transport& inner, fakes::FakeClock& clock, int64_t ms)
        : inner_(inner), clock_(clock), ms_(ms) {}
    http::Outcome send(const http::Request& r) override {
        auto out = inner_.send(r);
        clock_.advance(ms_);
        return out;
    }

  private:
    http::Transport& inner_;
    fakes::FakeClock& clock_;
    int64_t ms_;
};

}  // namespace

TEST_F(BinanceFixture, FirstSignedRequestSyncsTheClockAndSignsWithTheServerTime) {
    fake.set_skew_ms(5000);
    auto r = get_signed("/fapi/v2/account");
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_TRUE(state.clock_synced.load());
    EXPECT_EQ(state.clock_offset_ms.load(), 5000);
    EXPECT_EQ(bn.now_ms(), static_cast<uint64_t>(clock.now_ms() + 5000));
    auto reqs = fake.http().requests("GET", "/fapi/v2/account");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].param("timestamp"), std::to_string(clock.now_ms() + 5000));
    EXPECT_EQ(reqs[0].param("recvWindow"), "10000");
    EXPECT_EQ(reqs[0].header("X-MBX-APIKEY"), kKey);
    EXPECT_EQ(fake.accepted_signed(), 1u);
}

TEST_F(BinanceFixture, OffsetIsServerTimeMinusTheMidpoint) {
    SlowTransport slow(client, clock, 100);
    BinanceHttp timed(slow, bases(), clock, state, rules);
    clock.set_now(1'000'000);
    fake.set_skew_ms(500);  // the server answers 1,000,500; the answer lands at 1,000,100
    timed.sync_clock();
    EXPECT_EQ(state.clock_offset_ms.load(), 450);
    EXPECT_TRUE(state.clock_synced.load());
}

TEST_F(BinanceFixture, FailedSyncChangesNothing) {
    fake.http().enqueue("GET", "/fapi/v1/time", answer(200, R"({"serverTime":"12"})"));
    bn.sync_clock();
    EXPECT_FALSE(state.clock_synced.load());
    EXPECT_EQ(state.clock_offset_ms.load(), 0);
}

TEST_F(BinanceFixture, StaleOffsetIsResyncedOnceAfterMinus1021) {
    state.clock_synced = true;
    state.clock_offset_ms = -60'000;
    fake.set_skew_ms(2000);
    auto r = get_signed("/fapi/v2/account");
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(sent("GET", "/fapi/v1/time"), 1u);
    EXPECT_EQ(sent("GET", "/fapi/v2/account"), 2u);
    EXPECT_EQ(state.clock_offset_ms.load(), 2000);
}

TEST_F(BinanceFixture, SecondMinus1021IsReturnedAsTheExchangeSentIt) {
    state.clock_synced = true;
    const char* body =
        R"({"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."})";
    fake.http().enqueue("GET", "/fapi/v2/account", answer(400, body));
    fake.http().enqueue("GET", "/fapi/v2/account", answer(400, body));
    auto r = get_signed("/fapi/v2/account");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BinanceKeyCheckError::rejected(
                             -1021, "Timestamp for this request is outside of the recvWindow."));
    EXPECT_EQ(sent("GET", "/fapi/v2/account"), 2u);
}

TEST_F(BinanceFixture, TimestampIsNeverNegative) {
    state.clock_synced = true;
    state.clock_offset_ms = -clock.now_ms() * 2;
    fake.http().enqueue("GET", "/fapi/v2/account", answer(400, R"({"code":-1111,"msg":"x"})"));
    (void)get_signed("/fapi/v2/account");
    EXPECT_EQ(fake.http().requests("GET", "/fapi/v2/account").at(0).param("timestamp"), "0");
}

TEST_F(BinanceFixture, OrderLimitHoldsNewOrdersOnlyAndHonoursRetryAfter) {
    state.clock_synced = true;
    fake.http().enqueue("POST", "/fapi/v1/order",
                        answer(429, R"({"code":-1015,"msg":"Too many new orders."})", "120"));
    const std::string open = "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01&timestamp=1";
    auto first = bn.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, Kind::RateLimited);
    EXPECT_EQ(state.order_hold_until_ms.load(), static_cast<uint64_t>(clock.now_ms() + 120'000));
    EXPECT_EQ(state.hold_until_ms.load(), 0u);

    auto held = bn.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey);
    EXPECT_EQ(held.error().kind, Kind::RateLimited);
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), 1u);  // not sent

    // Closing orders and reads still go out (the close has a position to reduce).
    fake.set_position("BTCUSDT", 0.01, 65'000);
    auto reduce = bn.signed_request(
        signer(), "POST", "/fapi/v1/order",
        "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.01&reduceOnly=true&timestamp=1", kKey);
    EXPECT_TRUE(reduce) << describe(reduce.error());
    EXPECT_TRUE(get_signed("/fapi/v2/account"));

    clock.advance(120'000);
    EXPECT_TRUE(bn.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey));
}

TEST_F(BinanceFixture, GeneralHoldStopsReadsButNotProtectiveOrders) {
    state.clock_synced = true;
    fake.http().enqueue("GET", "/fapi/v2/account", answer(429, "<html>Too Many Requests</html>"));
    EXPECT_EQ(get_signed("/fapi/v2/account").error().kind, Kind::RateLimited);
    EXPECT_EQ(state.hold_until_ms.load(), static_cast<uint64_t>(clock.now_ms() + kGeneralHoldMs));
    EXPECT_EQ(get_signed("/fapi/v2/account").error().kind, Kind::RateLimited);
    EXPECT_EQ(sent("GET", "/fapi/v2/account"), 1u);
    auto del =
        bn.signed_request(signer(), "DELETE", "/fapi/v1/algoOrder", "algoId=1&timestamp=1", kKey);
    EXPECT_NE(del.error().kind, Kind::RateLimited);  // sent; the fake knows no such order
    EXPECT_EQ(sent("DELETE", "/fapi/v1/algoOrder"), 1u);
}

TEST_F(BinanceFixture, BanFromAPublicAnswerStopsEverySignedRequest) {
    fake.http().enqueue("GET", "/fapi/v1/exchangeInfo", answer(418, "banned"));
    EXPECT_EQ(bn.public_get("/fapi/v1/exchangeInfo").error().kind, Kind::RateLimited);
    EXPECT_EQ(state.ban_until_ms.load(), static_cast<uint64_t>(clock.now_ms() + kBanMs));
    state.clock_synced = true;
    auto del =
        bn.signed_request(signer(), "DELETE", "/fapi/v1/algoOrder", "algoId=1&timestamp=1", kKey);
    EXPECT_EQ(del.error().kind, Kind::RateLimited);
    EXPECT_EQ(sent("DELETE", "/fapi/v1/algoOrder"), 0u);
    EXPECT_TRUE(bn.public_get("/fapi/v1/exchangeInfo"));  // public reads ignore the stops
    clock.advance(kBanMs);
    EXPECT_TRUE(get_signed("/fapi/v2/account"));
}

TEST(BinanceStops, ARaiseNeverShortensAStop) {
    std::atomic<uint64_t> stop{0};
    raise_stop(stop, 10'000);
    raise_stop(stop, 5'000);
    EXPECT_EQ(stop.load(), 10'000u);
    raise_stop(stop, 12'000);
    EXPECT_EQ(stop.load(), 12'000u);
}

TEST(BinanceStops, ConcurrentRaisesKeepTheLatest) {
    std::atomic<uint64_t> stop{0};
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 8; ++t)
        threads.emplace_back([&stop, t] {
            for (uint64_t i = 0; i < 2000; ++i)
                raise_stop(stop, (i * 7919 + t * 104729) % 1'000'003);
        });
    for (auto& th : threads) th.join();
    uint64_t best = 0;
    for (uint64_t t = 0; t < 8; ++t)
        for (uint64_t i = 0; i < 2000; ++i)
            best = std::max(best, (i * 7919 + t * 104729) % 1'000'003);
    EXPECT_EQ(stop.load(), best);
}

TEST(BinanceRetryAfter, ParsesSecondsWithinBounds) {
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"120", 120'000},
        {"0", 1'000},
        {"999999999", 259'200'000},
        {"+5", 5'000},
        {" 7\t", 7'000},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615", 259'200'000},
        {"5\x01", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_after_ms(c.text), c.ms) << c.text;
}

TEST_F(BinanceFixture, AnswersAreClassified) {
    struct Case {
        long status;
        const char* body;
        BinanceKeyCheckError want;
    } cases[] = {
        {401, R"({"code":-2015,"msg":"Invalid API-key."})",
         BinanceKeyCheckError::invalid_credentials(-2015, "Invalid API-key.")},
        {400, R"({"code":-1022,"msg":"Signature"})",
         BinanceKeyCheckError::invalid_credentials(-1022, "Signature")},
        {401, "", BinanceKeyCheckError::invalid_credentials(0, "HTTP 401")},
        {400, "", BinanceKeyCheckError::rejected(0, "HTTP 400")},
        {204, "", BinanceKeyCheckError::rejected(0, "HTTP 204")},
        {400, R"({"code":-2019,"msg":"Margin is insufficient."})",
         BinanceKeyCheckError::rejected(-2019, "Margin is insufficient.")},
        {400, R"({"code":-1111})", BinanceKeyCheckError::rejected(-1111, "")},
        {400, R"({"code":"-1111","msg":"x"})", BinanceKeyCheckError::rejected(0, "HTTP 400")},
        {400, R"({"code":-1111,"msg":"x"} trailing)",
         BinanceKeyCheckError::rejected(0, "HTTP 400")},
        {400, R"({"code":-1007,"msg":"Timeout waiting for response from backend server."})",
         BinanceKeyCheckError::unknown()},
        {408, R"({"code":-2015,"msg":"x"})", BinanceKeyCheckError::unknown()},
        {500, R"({"code":-2015,"msg":"x"})", BinanceKeyCheckError::unknown()},
        {503, "", BinanceKeyCheckError::unknown()},
        {403, "<html>WAF</html>", BinanceKeyCheckError::rate_limited()},
    };
    for (const auto& c : cases) {
        http::Response resp;
        resp.status = c.status;
        resp.body = c.body;
        auto r = bn.body_or_error(resp);
        ASSERT_FALSE(r) << c.status << " " << c.body;
        EXPECT_EQ(r.error(), c.want) << c.status << " " << c.body << " -> " << describe(r.error());
    }
    // Only the 403 raised a stop, the general hold.
    EXPECT_EQ(state.hold_until_ms.load(), static_cast<uint64_t>(clock.now_ms() + kGeneralHoldMs));
    EXPECT_EQ(state.order_hold_until_ms.load(), 0u);
    EXPECT_EQ(state.ban_until_ms.load(), 0u);
}

TEST_F(BinanceFixture, RulesRefusalsClearTheRulesCache) {
    state.clock_synced = true;
    rules.store(fake.base_url(),
                {{"BTCUSDT", SymbolRules{std::nullopt, 0.001, 0.001, 0.1, 5, true}}});
    fake.http().enqueue(
        "POST", "/fapi/v1/order",
        answer(400,
               R"({"code":-1111,"msg":"Precision is over the maximum defined for this asset."})"));
    auto r = bn.signed_request(signer(), "POST", "/fapi/v1/order",
                               "symbol=BTCUSDT&quantity=0.0001&timestamp=1", kKey);
    EXPECT_EQ(r.error(), BinanceKeyCheckError::rejected(
                             -1111, "Precision is over the maximum defined for this asset."));
    EXPECT_EQ(rules.cached(fake.base_url(), "BTCUSDT").state, RulesLookup::State::Miss);
}

TEST_F(BinanceFixture, AnOrderWithoutAnAnswerIsUnknownNeverUnreachable) {
    state.clock_synced = true;
    http::Client quick({.total_timeout = 300ms});
    BinanceHttp q(quick, bases(), clock, state, rules);
    const std::string open = "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01&timestamp=1";

    fake.http().enqueue("POST", "/fapi/v1/order", {.body = "{}", .delay = 1200ms});
    auto timed_out = q.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey);
    EXPECT_EQ(timed_out.error().kind, Kind::Unknown);

    fake.http().enqueue("POST", "/fapi/v1/order", answer(502, "<html>Bad Gateway</html>"));
    EXPECT_EQ(q.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey).error().kind,
              Kind::Unknown);

    fake.http().enqueue("POST", "/fapi/v1/order", answer(200, R"({"orderId":)"));
    auto half = q.signed_request(signer(), "POST", "/fapi/v1/order", open, kKey);
    ASSERT_TRUE(half);  // the transport does not read a 200 body; its reader reports it unusable

    // A server that is gone: nothing was sent.
    std::string dead_base;
    {
        fakes::FakeHttpServer gone;
        dead_base = gone.base_url();
    }
    auto dead = q.signed_at(signer(), "POST", dead_base, "/fapi/v1/order", open, kKey);
    EXPECT_EQ(dead.error().kind, Kind::NetworkUnavailable);
}

TEST_F(BinanceFixture, PublicGetTimeoutIsNetworkUnavailable) {
    http::Client quick({.total_timeout = 300ms});
    BinanceHttp q(quick, bases(), clock, state, rules);
    fake.http().enqueue("GET", "/fapi/v1/exchangeInfo", {.body = "{}", .delay = 1200ms});
    EXPECT_EQ(q.public_get("/fapi/v1/exchangeInfo").error().kind, Kind::NetworkUnavailable);
}

TEST_F(BinanceFixture, UnsafeRequestsAreRefusedBeforeSending) {
    state.clock_synced = true;
    const char* queries[] = {"symbol=BTC USDT&timestamp=1", "symbol=BTCUSDT#x&timestamp=1",
                             "symbol=BTC%2&timestamp=1", "symbol=BTCUSDT\r\nX: y&timestamp=1"};
    for (const char* q : queries) {
        auto r = bn.signed_request(signer(), "GET", "/fapi/v1/openOrders", q, kKey);
        EXPECT_EQ(r.error(), BinanceKeyCheckError::rejected(0, "request refused before sending"))
            << q;
    }
    auto path = bn.signed_request(signer(), "GET", "/fapi/v1/../v2/account", "timestamp=1", kKey);
    EXPECT_EQ(path.error().kind, Kind::Rejected);
    auto key = bn.signed_request(signer(), "GET", "/fapi/v1/openOrders", "timestamp=1",
                                 "key\r\nX-Other: 1");
    EXPECT_EQ(key.error(), BinanceKeyCheckError::invalid_credentials(0, "API key unreadable"));
    EXPECT_EQ(bn.public_get("/fapi/v1/exchangeInfo?symbol=BTC USDT").error().kind, Kind::Rejected);
    EXPECT_EQ(bn.public_get("/fapi/v1/exchangeInfo?symbol=X#y").error().kind, Kind::Rejected);
    EXPECT_EQ(fake.http().requests().size(), 0u);
    // Percent-encoded values are fine.
    EXPECT_TRUE(bn.signed_request(signer(), "GET", "/fapi/v1/openOrders",
                                  "symbol=BTC%55SDT&timestamp=1", kKey));
}

TEST(BinanceQuery, ClassRestampAndReceiveWindow) {
    struct Case {
        const char* method;
        const char* path;
        const char* query;
        RequestClass want;
    } cases[] = {
        {"POST", "/fapi/v1/order", "symbol=X&reduceOnly=true&timestamp=1",
         RequestClass::Protective},
        {"POST", "/fapi/v1/order", "symbol=X&closePosition=true", RequestClass::Protective},
        {"POST", "/fapi/v1/order", "symbol=X&reduceOnly=trueish", RequestClass::NewOrder},
        {"POST", "/fapi/v1/order", "symbol=X", RequestClass::NewOrder},
        {"DELETE", "/fapi/v1/order", "symbol=X", RequestClass::General},
        {"GET", "/fapi/v1/algoOrder", "algoId=1", RequestClass::Protective},
        {"DELETE", "/fapi/v1/algoOrder", "algoId=1", RequestClass::Protective},
        {"PUT", "/fapi/v1/algoOrder", "algoId=1", RequestClass::General},
        {"DELETE", "/fapi/v1/allOpenOrders", "symbol=X", RequestClass::Protective},
        {"DELETE", "/fapi/v1/algoOpenOrders", "symbol=X", RequestClass::Protective},
        {"GET", "/fapi/v2/account", "", RequestClass::General},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_request(c.method, c.path, c.query), c.want)
            << c.method << c.path << c.query;

    EXPECT_EQ(restamp("symbol=BTCUSDT&timestamp=1", 1700000000123),
              "symbol=BTCUSDT&timestamp=1700000000123");
    EXPECT_EQ(restamp("timestamp=&symbol=X&timestampX=1", 5), "timestamp=5&symbol=X&timestampX=1");
    EXPECT_EQ(restamp("symbol=X", 5), "symbol=X");
    EXPECT_EQ(with_recv_window("symbol=BTCUSDT&timestamp=9"),
              "symbol=BTCUSDT&timestamp=9&recvWindow=10000");
    EXPECT_EQ(with_recv_window("recvWindow=5000&timestamp=9"), "recvWindow=5000&timestamp=9");
}

TEST(BinanceBasesTest, ProductionBaseIsRecognised) {
    EXPECT_TRUE(is_production_base("https://fapi.binance.com"));
    EXPECT_TRUE(is_production_base("HTTPS://FAPI.binance.com/"));
    EXPECT_FALSE(is_production_base("https://demo-fapi.binance.com"));
    EXPECT_FALSE(is_production_base("https://fapi.binance.com.evil.test"));
}
