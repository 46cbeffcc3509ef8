// The market feeds and their caches against the fake service, with a fake
// monotonic clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "market/entry_feeds.h"
#include "market/manager.h"

namespace vorlo::market {
namespace {

using fakes::FakeService;
using model::DepthMarket;

// The smallest body that is accepted: the remaining fields are left out so that tests can see
// their defaults.
Json btc_reading(double price = 65000) {
    return {{"price", price}, {"trend", "up"}};
}

// The two sides add up to 3e6, the sum checked through the entry feeds. The source text is what
// tells the manager which market really answered.
Json depth_reading(const std::string& symbol, const std::string& source) {
    return {{"symbol", symbol}, {"bid_depth_usd", 1e6}, {"ask_depth_usd", 2e6}, {"source", source}};
}

// Gives each test its own service, clock and manager, with a signed-in token. The login goes
// through the same service, so it is the first entry in the request log and feed requests start at
// index 1.
class FeedsTest : public ::testing::Test {
  protected:
    FeedsTest() {
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        auto login = service.http().requests();  // nothing yet
        (void)login;
        token = sign_in();
    }
    std::string sign_in() {
        http::Client c;
        auto r = c.post_json(service.base_url() + FakeService::kLogin,
                             R"({"email":"a@b.c","password":"p"})");
        return Json::parse(r->body)["access_token"].get<std::string>();
    }
    // Built on first use and then kept, so that repeated calls within a test share one set of
    // caches and one fallback marker.
    MarketManager& m() {
        if (!manager)
            manager = std::make_unique<MarketManager>(MarketOptions{
                .clock = clock, .transport = &http, .diagnostic = [this](const std::string& l) {
                    lines.push_back(l);
                }});
        return *manager;
    }
    // Counts by path alone, so futures and spot requests for a symbol are added together.
    size_t depth_requests(const std::string& symbol) {
        return service.count("GET", FakeService::depth_path(symbol));
    }

    FakeService service;
    fakes::FakeClock clock;
    http::Client http{http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};
    // Declared after http, to which it holds a pointer, so it is destroyed first.
    std::unique_ptr<MarketManager> manager;
    std::vector<std::string> lines;
    std::string token;
};

TEST_F(FeedsTest, BtcReadingIsCachedUnderTwentySeconds) {
    service.set_btc_macro(btc_reading());
    auto r = m().btc(service.base_url());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->price, 65000);
    EXPECT_EQ(r->change_pct, 0);
    EXPECT_EQ(r->market_phase, "");
    EXPECT_FALSE(r->btcd_veto_long);
    // Index 0 is the fixture's login. The BTC reading is public here and goes out without a token.
    EXPECT_EQ(service.http().requests()[1].header("Authorization"), "");
    // The reading was taken at time 0, so at 19 999 ms it is served from the cache and at 20 000
    // ms it is fetched again.
    clock.advance(19'999);
    ASSERT_TRUE(m().btc(service.base_url()).ok());
    EXPECT_EQ(service.count("GET", FakeService::kBtcMacro), 1u);
    clock.advance(1);
    ASSERT_TRUE(m().btc(service.base_url()).ok());
    EXPECT_EQ(service.count("GET", FakeService::kBtcMacro), 2u);
}

TEST_F(FeedsTest, BtcFailuresAreCodedAndNeverCached) {
    service.set_btc_macro(btc_reading());
    ASSERT_TRUE(m().btc(service.base_url()).ok());
    // Ages the good reading to its limit, so each case below has to go to the service and none can
    // be answered from the cache.
    clock.advance(20'000);
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    // Refusals carry the status in their code. A 200 is still malformed when a required field is
    // missing, an optional one is null, a key is repeated, text follows the object, or the price
    // is a string, zero, negative or too large for a double.
    const Case cases[] = {
        {502, "", "btcMacroRefused|502"},
        {401, "", "btcMacroRefused|401"},
        {200, R"({"price":1})", "btcMacroMalformed"},
        {200, R"({"price":1,"trend":"up","trend_strength":null})", "btcMacroMalformed"},
        {200, R"({"price":1,"trend":"up","trend":"down"})", "btcMacroMalformed"},
        {200, R"({"price":1,"trend":"up"} x)", "btcMacroMalformed"},
        {200, R"({"price":"1","trend":"up"})", "btcMacroMalformed"},
        {200, R"({"price":0,"trend":"up"})", "btcMacroMalformed"},
        {200, R"({"price":-5,"trend":"up"})", "btcMacroMalformed"},
        {200, R"({"price":1e999,"trend":"up"})", "btcMacroMalformed"},
    };
    // Starts at 1 for the good request above. Each case adds exactly one, so a retry or a cached
    // failure would show up at once.
    size_t sent = 1;
    for (const auto& c : cases) {
        service.fail_next("GET", FakeService::kBtcMacro, c.status, c.body);
        auto r = m().btc(service.base_url());
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error(), c.code) << c.body;
        // Not cached, and the expired reading is not served instead.
        EXPECT_EQ(service.count("GET", FakeService::kBtcMacro), ++sent);
    }
    // Nothing is expected to listen on this local port, so the connection fails and there is no
    // status to put in the code.
    auto r = m().btc("http://127.0.0.1:1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "btcMacroUnreachable");
}

TEST_F(FeedsTest, DepthIsCachedPerSymbolAndMarketAsAsked) {
    service.set_depth("BTCUSDT", depth_reading("BTCUSDT", "bn.futures.book"),
                      {{"spot", depth_reading("BTCUSDT", "bn.spot.book")}});
    service.set_depth("btcusdt", depth_reading("btcusdt", ""));
    const auto base = service.base_url();
    // Three calls make three cache entries, because the key holds both the market and the symbol
    // as written: upper and lower case do not share a reading.
    ASSERT_TRUE(m().depth(base, token, "BTCUSDT", DepthMarket::Futures).ok());
    ASSERT_TRUE(m().depth(base, token, "BTCUSDT", DepthMarket::Spot).ok());
    ASSERT_TRUE(m().depth(base, token, "btcusdt", DepthMarket::Spot).ok());
    EXPECT_EQ(depth_requests("BTCUSDT"), 2u);
    EXPECT_EQ(depth_requests("btcusdt"), 1u);
    // Depth lives for 10 000 ms: at 9 999 the spot reading is reused, and one millisecond later it
    // is fetched again.
    clock.advance(9'999);
    ASSERT_TRUE(m().depth(base, token, "BTCUSDT", DepthMarket::Spot).ok());
    EXPECT_EQ(depth_requests("BTCUSDT"), 2u);
    clock.advance(1);
    ASSERT_TRUE(m().depth(base, token, "BTCUSDT", DepthMarket::Spot).ok());
    EXPECT_EQ(depth_requests("BTCUSDT"), 3u);
    auto sent = service.http().requests("GET", FakeService::depth_path("BTCUSDT"));
    EXPECT_EQ(sent[0].query, "market=futures");
    EXPECT_EQ(sent[1].query, "market=spot");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    // No fallback was reported, although the lower-case reading has an empty source: an empty
    // source is not taken as a mismatch.
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(m().legacy_depth());
}

TEST_F(FeedsTest, ASymbolCannotLeaveItsPathSegment) {
    EXPECT_EQ(client::path_segment("A/B?c#d"), "A%2FB%3Fc%23d");
    // Dots need no escaping as characters, but a segment of only dots would be resolved as a step
    // in the path, so it is encoded whole.
    EXPECT_EQ(client::path_segment(".."), "%2E%2E");
    for (const std::string symbol : {"../x?y#z", "..", "."}) {
        (void)m().depth(service.base_url(), token, symbol, DepthMarket::Futures);
        auto all = service.http().requests();
        const auto& last = all.back();
        // The fake reports the decoded path. Finding the raw symbol there, with the query intact,
        // shows that its slash, question mark and hash stayed inside one segment.
        EXPECT_EQ(last.path, "/api/v1/market/depth/" + symbol) << symbol;
        EXPECT_EQ(last.query, "market=futures") << symbol;
    }
}

TEST_F(FeedsTest, DepthFallsBackWhenTheServiceIgnoresTheMarket) {
    const auto base = service.base_url();
    // A 400 to the market query: one repeat without it, the marker set.
    service.set_depth("ETHUSDT", depth_reading("ETHUSDT", "bn.futures.book"));
    // Replaces only the next answer, so the first request gets the 400 and the repeat gets the
    // stored reading.
    service.fail_next("GET", FakeService::depth_path("ETHUSDT"), 400);
    auto r = m().depth(base, token, "ETHUSDT", DepthMarket::Spot);
    ASSERT_TRUE(r.ok()) << r.error();
    auto sent = service.http().requests("GET", FakeService::depth_path("ETHUSDT"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].query, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "depth: server does not support market= (asked spot for ETHUSDT); using its futures "
              "default for 30 min");
    EXPECT_TRUE(m().legacy_depth());
    // While the marker counts: no query, no line, cached under the asked key.
    service.set_depth("SOLUSDT", depth_reading("SOLUSDT", "bn.futures.book"));
    // The source says futures while spot was asked for, yet no second line is written, because the
    // marker already covers it.
    ASSERT_TRUE(m().depth(base, token, "SOLUSDT", DepthMarket::Spot).ok());
    EXPECT_EQ(service.http().requests("GET", FakeService::depth_path("SOLUSDT"))[0].query, "");
    // Served from the cache under the spot key, which is why the count below stays at 1.
    ASSERT_TRUE(m().depth(base, token, "SOLUSDT", DepthMarket::Spot).ok());
    EXPECT_EQ(depth_requests("SOLUSDT"), 1u);
    EXPECT_EQ(lines.size(), 1u);
    // The marker holds for 1 800 000 ms from the moment it was set, so it still counts one
    // millisecond before that and is gone on reaching it.
    clock.advance(1'799'999);
    EXPECT_TRUE(m().legacy_depth());
    clock.advance(1);
    EXPECT_FALSE(m().legacy_depth());
}

TEST_F(FeedsTest, DepthFallbackEdges) {
    const auto base = service.base_url();
    // A source that ends in ".spot" names no market: the default was used.
    service.set_depth("XRPUSDT", depth_reading("XRPUSDT", "bn.spot"));
    ASSERT_TRUE(m().depth(base, token, "XRPUSDT", DepthMarket::Spot).ok());
    // One request only: the mismatch is found in a good answer, which is used as it is, so there
    // is nothing to repeat.
    EXPECT_EQ(depth_requests("XRPUSDT"), 1u);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(m().legacy_depth());

    // A 400 followed by an unreachable repeat: the code, and the marker.
    MarketManager fresh(MarketOptions{
        .clock = clock, .transport = &http, .diagnostic = [this](const std::string& l) {
            lines.push_back(l);
        }});
    service.set_depth("ADAUSDT", depth_reading("ADAUSDT", ""));
    service.fail_next("GET", FakeService::depth_path("ADAUSDT"), 400);
    // Failures are used up in order: the 400 goes to the request with the market query and the 404
    // to the repeat without it. The caller gets the code of the repeat.
    service.fail_next("GET", FakeService::depth_path("ADAUSDT"), 404);
    auto r = fresh.depth(base, token, "ADAUSDT", DepthMarket::Futures);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "liquidityRefused|404");
    EXPECT_TRUE(fresh.legacy_depth());

    // A 404 to the market query is answered as is, without a repeat.
    MarketManager third(
        MarketOptions{.clock = clock, .transport = &http, .diagnostic = [](auto&&) {}});
    service.fail_next("GET", FakeService::depth_path("ADAUSDT"), 404);
    r = third.depth(base, token, "ADAUSDT", DepthMarket::Futures);
    EXPECT_EQ(r.error(), "liquidityRefused|404");
    EXPECT_FALSE(third.legacy_depth());
    // Two requests from fresh and one from third, so a 404 did not lead to a repeat.
    EXPECT_EQ(depth_requests("ADAUSDT"), 3u);

    EXPECT_TRUE(model::matches_source(DepthMarket::Futures, "bn.futures.depth"));
    EXPECT_FALSE(model::matches_source(DepthMarket::Spot, "bn.futures.depth"));
    EXPECT_TRUE(model::matches_source(DepthMarket::Spot, ""));
}

TEST_F(FeedsTest, DepthCodes) {
    const auto base = service.base_url();
    service.set_depth("BNBUSDT", depth_reading("BNBUSDT", ""));
    // Both depths must be present and be non-negative numbers, and the body must be an object.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"symbol":"BNBUSDT","bid_depth_usd":1})", "liquidityMalformed"},
        {R"({"symbol":"BNBUSDT","bid_depth_usd":1,"ask_depth_usd":null})", "liquidityMalformed"},
        {R"({"symbol":"BNBUSDT","bid_depth_usd":-1,"ask_depth_usd":1})", "liquidityMalformed"},
        {"[]", "liquidityMalformed"},
    };
    for (const auto& [body, code] : cases) {
        service.fail_next("GET", FakeService::depth_path("BNBUSDT"), 200, body);
        auto r = m().depth(base, token, "BNBUSDT", DepthMarket::Futures);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error(), code) << body;
    }
    // Without a valid token the service refuses; no refresh is tried here.
    auto r = m().depth(base, "stale-token", "BNBUSDT", DepthMarket::Futures);
    // The error shows that the bad answers above left nothing in the cache, since a cached reading
    // would have been returned whatever the token.
    EXPECT_EQ(r.error(), "liquidityRefused|401");
    r = m().depth("http://127.0.0.1:1", token, "BNBUSDT", DepthMarket::Futures);
    EXPECT_EQ(r.error(), "liquidityUnreachable");
    // No token goes to a plain-http remote host.
    r = m().depth("http://example.com", token, "BNBUSDT", DepthMarket::Futures);
    EXPECT_EQ(r.error(), "liquidityUnreachable");
}

TEST_F(FeedsTest, FundingListIsCachedAndSearchedLocally) {
    service.set_funding({{"rates",
                          {{{"symbol", "BTCUSDT"}, {"rate", 0.0001}},
                           {{"symbol", "BTCUSDT"}, {"rate", 0.5}},
                           {{"symbol", "ETHUSDT"}, {"rate", -0.0002}, {"annualized", 3}}}}});
    const auto base = service.base_url();
    auto r = m().funding_for(base, token, "BTCUSDT");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->rate, 0.0001);  // the first entry of the symbol
    // The search is case-sensitive. A symbol that is not in the list is a success with an empty
    // optional, not an error.
    r = m().funding_for(base, token, "btcusdt");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
    // One fetch serves all symbols for 30 000 ms, so asking for another symbol at 29 999 ms sends
    // nothing.
    clock.advance(29'999);
    ASSERT_TRUE(m().funding_for(base, token, "ETHUSDT").ok());
    EXPECT_EQ(service.count("GET", FakeService::kFunding), 1u);
    clock.advance(1);
    ASSERT_TRUE(m().funding_for(base, token, "ETHUSDT").ok());
    EXPECT_EQ(service.count("GET", FakeService::kFunding), 2u);
}

TEST_F(FeedsTest, FundingFlagsAndCodes) {
    const auto base = service.base_url();
    service.set_funding({{"rates", {{{"symbol", "BTCUSDT"}, {"rate", 0.01}}}}, {"stale", true}});
    // A stale list is still handed to the caller. It is just not kept, so the next call fetches
    // again although no time has passed.
    ASSERT_TRUE(m().funding_for(base, token, "BTCUSDT")->has_value());
    ASSERT_TRUE(m().funding_for(base, token, "BTCUSDT").ok());
    EXPECT_EQ(service.count("GET", FakeService::kFunding), 2u);  // stale: never cached
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    // An "available" of false outweighs the rates sent with it. For "rates" and "stale", null is
    // malformed, and one entry without a rate spoils the whole list.
    const Case cases[] = {
        {200, R"({"rates":[{"symbol":"BTCUSDT","rate":1}],"available":false})",
         "fundingUnavailable"},
        {200, R"({"rates":null})", "fundingMalformed"},
        {200, R"({"rates":[{"symbol":"BTCUSDT"}]})", "fundingMalformed"},
        {200, R"({"stale":null})", "fundingMalformed"},
        {503, "", "fundingRefused|503"},
    };
    for (const auto& c : cases) {
        service.fail_next("GET", FakeService::kFunding, c.status, c.body);
        auto r = m().funding_for(base, token, "BTCUSDT");
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error(), c.code) << c.body;
    }
    // "available" null or missing counts as available; a missing "rates" is empty.
    service.fail_next("GET", FakeService::kFunding, 200,
                      R"({"rates":[{"symbol":"BTCUSDT","rate":1}],"available":null})");
    EXPECT_TRUE(m().funding_for(base, token, "BTCUSDT")->has_value());
    // The reading just above was good and is now cached, so it has to expire before the empty
    // object can be fetched.
    clock.advance(30'000);
    service.fail_next("GET", FakeService::kFunding, 200, "{}");
    auto r = m().funding_for(base, token, "BTCUSDT");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
}

TEST_F(FeedsTest, EntryFeedsAskForTheTokenOnceAndNeedIt) {
    service.set_funding({{"rates", {{{"symbol", "BTCUSDT"}, {"rate", 0.01}}}}});
    service.set_depth("BTCUSDT", depth_reading("BTCUSDT", "bn.futures.book"));
    int asked = 0;
    // One DeskFeeds is used for both feeds and asks its session for a token once, then uses it
    // again for the second feed.
    DeskFeeds feeds(m(), FeedSession{.base = [this] { return service.base_url(); },
                                     .fresh_token = [&]() -> std::optional<std::string> {
                                         ++asked;
                                         return token;
                                     }});
    auto f = feeds.funding("BTCUSDT");
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ((*f)->rate, 0.01);
    auto d = feeds.depth("BTCUSDT", DepthMarket::Futures);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->bid_depth_usd + d->ask_depth_usd, 3e6);
    EXPECT_EQ(asked, 1);

    // Signed out: neither feed is asked.
    DeskFeeds signed_out(m(),
                         FeedSession{.base = [this] { return service.base_url(); },
                                     .fresh_token = [] { return std::optional<std::string>(); }});
    // The manager is shared and still holds the funding list fetched above, but without a token it
    // is not consulted even for that.
    EXPECT_EQ(signed_out.depth("ETHUSDT", DepthMarket::Spot).error(), kNoToken);
    EXPECT_EQ(signed_out.funding("ETHUSDT").error(), kNoToken);
    EXPECT_EQ(depth_requests("ETHUSDT"), 0u);
    // The one funding request is the signed-in one from the start of the test.
    EXPECT_EQ(service.count("GET", FakeService::kFunding), 1u);
}

}  // namespace
}  // namespace vorlo::market
