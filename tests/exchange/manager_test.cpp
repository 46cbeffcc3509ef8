// The exchange façade against the stateful fake Binance and the scripted
// unified-client venues: routing, the status cache, entries and closes in
// parts, protective orders that must never be sent, and the foreign-fill
// scan telling the system's own fills from everybody else's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "exchange/foreign_fill.h"
#include "exchange/foreign_fill_watch.h"
#include "exchange/manager.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/ticket_store.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venue_api.h"
#include "fakes/fake_venues.h"
#include "fakes/full_disk.h"
#include "fakes/temp_dir.h"
#include "platform/runtime.h"
#include "store/store.h"

namespace vorlo::exchange {
namespace {

constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

class ExchangeManagerTest : public ::testing::Test {
  protected:
    ExchangeManagerTest() {
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 65'000);
    }
    ExchangeOptions options() {
        ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        o.venues = &venues;
        o.clock = &clock;
        o.sleeper = &clock;
        o.binance_state = &state;
        o.rules = &rules;
        return o;
    }
    static Credential cred(std::string exchange_id = "binance") {
        Credential c;
        c.exchange_id = std::move(exchange_id);
        c.label = "main";
        c.api_key = SecretString(kKey);
        c.api_secret = SecretString(kSecret);
        return c;
    }
    size_t sent(const char* method, const char* path) { return fake.http().count(method, path); }
    std::vector<double> quantities(const char* path) {
        std::vector<double> out;
        for (const auto& r : fake.http().requests("POST", path))
            out.push_back(std::stod(r.param("quantity")));
        return out;
    }

    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    fakes::FakeVenues venues;
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    ExchangeManager ex{options()};
};

TEST_F(ExchangeManagerTest, EachCredentialGoesToItsOwnVenueOnly) {
    auto none = ex.open_market(cred("nosuchexchange"), "BTCUSDT", true, 1, "oe1");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), refusal("no order path for this exchange"));

    auto unified = ex.open_market(cred("bybit"), "BTCUSDT", true, 2, "oe2");
    ASSERT_TRUE(unified.ok()) << describe(unified.error());
    EXPECT_EQ(venues.count("market_order"), 1u);
    EXPECT_EQ(fake.accepted_signed(), 0u);

    auto binance = ex.open_market(cred(), "BTCUSDT", true, 0.5, "oe3");
    ASSERT_TRUE(binance.ok()) << describe(binance.error());
    EXPECT_EQ(binance->executedQty, 0.5);
    EXPECT_EQ(venues.count("market_order"), 1u);
    // The fill is the system's own from the moment it was placed.
    EXPECT_TRUE(ex.own_order_book().snapshot().owns_order("BTCUSDT", binance->orderId));

    ExchangeOptions bare = options();
    bare.venues = nullptr;
    ExchangeManager without_venues(bare);
    auto refused = without_venues.open_market(cred("bybit"), "BTCUSDT", true, 2, "oe4");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), refusal("unified-client venues unavailable"));
}

TEST_F(ExchangeManagerTest, StatusIsCachedFiveWholeSecondsFailuresIncluded) {
    ExchangeStatus first = ex.status("binance", "BTCUSDT");
    EXPECT_TRUE(first.healthy);
    EXPECT_EQ(first.spotPrice, 65'000);
    EXPECT_EQ(first.futuresPrice, 65'000);
    EXPECT_EQ(sent("GET", "/api/v3/ticker/price"), 1u);

    clock.advance(5'999);
    EXPECT_EQ(ex.status("binance", "BTCUSDT"), first);
    EXPECT_EQ(sent("GET", "/api/v3/ticker/price"), 1u);
    clock.advance(1);
    (void)ex.status("binance", "BTCUSDT");
    EXPECT_EQ(sent("GET", "/api/v3/ticker/price"), 2u);

    // A venue the fake does not answer is unhealthy, and stays so for the
    // same five seconds without being asked again.
    ExchangeStatus down = ex.status("bybit", "BTCUSDT");
    EXPECT_FALSE(down.healthy);
    EXPECT_EQ(down.spotPrice, std::nullopt);
    const size_t asked = fake.http().requests().size();
    EXPECT_EQ(ex.status("bybit", "BTCUSDT"), down);
    EXPECT_EQ(fake.http().requests().size(), asked);
}

// In sandbox mode a unified-client venue's orders go to its test
// environment, and so the price that sizes them and guards them comes from
// there too, not from the production hosts.
TEST_F(ExchangeManagerTest, SandboxPricesComeFromTheVenuesTestEnvironment) {
    for (const char* v : {"bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"}) {
        SCOPED_TRACE(v);
        fakes::FakeVenueApi venue(v, "key-1", "secret-1", "pass-1");
        venue.with([](fakes::VenueState& s) {
            s.price = 65'000;
            s.test_price = 64'000;
        });
        ExchangeOptions o = options();
        o.venue_host_bases = venue.split_hosts();
        ExchangeManager production(o);
        EXPECT_EQ(production.status(v, "BTCUSDT").futuresPrice, 65'000);
        setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
        ExchangeManager sandbox(o);
        EXPECT_EQ(sandbox.status(v, "BTCUSDT").futuresPrice, 64'000);
        unsetenv("OVALD_FENU_VENUE_SANDBOX");
    }
}

// In sandbox mode no price is read from production: with every production
// host answering 503, each venue's spot and perpetual prices come from its
// test environment (BingX and Bitget, with no spot market there, give their
// test perpetual's), asked one by one or read ahead in lists.
TEST_F(ExchangeManagerTest, SandboxPricesNeedNoProductionHost) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    for (const char* v : {"bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"}) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(v) + (ahead ? " read ahead" : ""));
            fakes::FakeVenueApi venue(v, "key-1", "secret-1", "pass-1");
            venue.with([](fakes::VenueState& s) {
                s.price = 65'000;
                s.test_price = 64'000;
                s.production_down = true;
            });
            ExchangeOptions o = options();
            o.venue_host_bases = venue.split_hosts();
            ExchangeManager sandbox(o);
            if (ahead) sandbox.prefetch_status(v, {"BTCUSDT", "ETHUSDT"});
            const ExchangeStatus s = sandbox.status(v, "BTCUSDT");
            EXPECT_TRUE(s.healthy);
            EXPECT_EQ(s.futuresPrice, 64'000);
            EXPECT_EQ(s.spotPrice,
                      std::string(v) == "deribit" ? std::nullopt : std::optional<double>(64'000));
        }
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// Statuses read ahead from one all-prices request per market are the ones
// the symbols' own requests give, symbols the venue does not price
// included, and are cached as those are.
TEST_F(ExchangeManagerTest, ManySymbolsArePricedWithOneRequestPerMarket) {
    fake.set_mark("ETHUSDT", 3'500);
    fake.set_mark("SOLUSDT", 150);
    const std::vector<std::string> asked = {"BTCUSDT", "ETHUSDT", "BTCUSDT", "NOSUCHUSDT"};
    ex.prefetch_status("binance", asked);
    for (const char* path : {"/api/v3/ticker/price", "/fapi/v1/ticker/price"}) {
        const auto sent_there = fake.http().requests("GET", path);
        ASSERT_EQ(sent_there.size(), 1u) << path;
        EXPECT_FALSE(sent_there[0].params.contains("symbol")) << path;
    }
    ExchangeOptions one_by_one = options();
    one_by_one.bulk_prices = false;
    ExchangeManager single(one_by_one);
    single.prefetch_status("binance", asked);
    const size_t before = fake.http().requests().size();
    EXPECT_EQ(before, 2u);
    for (const auto& symbol : asked) {
        SCOPED_TRACE(symbol);
        const ExchangeStatus ahead = ex.status("binance", symbol);
        EXPECT_EQ(ahead, single.status("binance", symbol));
        EXPECT_EQ(ahead.healthy, symbol != "NOSUCHUSDT");
    }
    EXPECT_EQ(ex.status("binance", "ETHUSDT").futuresPrice, 3'500);
    EXPECT_EQ(ex.status("binance", "NOSUCHUSDT").futuresPrice, std::nullopt);
    // Only the manager that asked one by one sent anything more.
    EXPECT_EQ(fake.http().requests().size(), before + 3 * 2);

    // Once fresh, nothing is asked again; once stale, both lists are.
    ex.prefetch_status("binance", asked);
    EXPECT_EQ(sent("GET", "/fapi/v1/ticker/price"), 1u + 3);
    clock.advance(6'000);
    ex.prefetch_status("binance", asked);
    EXPECT_EQ(sent("GET", "/fapi/v1/ticker/price"), 2u + 3);
}

// One stale symbol is asked on its own, and a list that cannot be read
// caches nothing: each symbol is then asked on its own, as before.
TEST_F(ExchangeManagerTest, OneSymbolOrAFailedListLeavesThePricesToTheirOwnRequests) {
    fake.set_mark("ETHUSDT", 3'500);
    (void)ex.status("binance", "BTCUSDT");
    fake.http().clear_requests();
    ex.prefetch_status("binance", {"BTCUSDT", "ETHUSDT"});
    EXPECT_TRUE(fake.http().requests().empty());
    EXPECT_EQ(ex.status("binance", "ETHUSDT").futuresPrice, 3'500);
    EXPECT_EQ(fake.http().requests("GET", "/fapi/v1/ticker/price")[0].param("symbol"), "ETHUSDT");

    clock.advance(6'000);
    fake.refuse_next("GET", "/fapi/v1/ticker/price", 503, R"({"code":-1001,"msg":"down"})");
    fake.http().clear_requests();
    ex.prefetch_status("binance", {"BTCUSDT", "ETHUSDT"});
    EXPECT_EQ(fake.http().requests().size(), 2u);
    EXPECT_EQ(ex.status("binance", "BTCUSDT").futuresPrice, 65'000);
    EXPECT_EQ(ex.status("binance", "ETHUSDT").futuresPrice, 3'500);
    EXPECT_EQ(fake.http().requests().size(), 2u + 2 * 2);
}

// The unified-client venues that answer a market's prices in one request
// are read so, in production and in their test environments; WOO X lists
// no spot prices at once, so its symbols are asked one by one.
TEST_F(ExchangeManagerTest, UnifiedVenuesListTheirPricesInOneRequestWhereTheyCan) {
    for (const bool sandbox : {false, true}) {
        for (const char* v : {"bybit", "okx", "bitget", "gate", "bingx", "deribit", "woo"}) {
            SCOPED_TRACE(std::string(v) + (sandbox ? " sandbox" : ""));
            fakes::FakeVenueApi venue(v, "key-1", "secret-1", "pass-1");
            venue.with([](fakes::VenueState& s) {
                s.price = 65'000;
                s.test_price = 64'000;
            });
            ExchangeOptions o = options();
            o.venue_host_bases = venue.split_hosts();
            if (sandbox) setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
            ExchangeManager ahead(o);
            o.bulk_prices = false;
            ExchangeManager single(o);
            const std::vector<std::string> asked = {"BTCUSDT", "ETHUSDT"};
            ahead.prefetch_status(v, asked);
            const size_t after_prefetch = venue.http().requests().size();
            for (const auto& symbol : asked)
                EXPECT_EQ(ahead.status(v, symbol), single.status(v, symbol)) << symbol;
            EXPECT_EQ(ahead.status(v, "BTCUSDT").futuresPrice, sandbox ? 64'000 : 65'000);
            EXPECT_EQ(ahead.status(v, "ETHUSDT").futuresPrice, std::nullopt);
            // What `single` asked on the production host: outside the test
            // environment, one spot and one perpetual request a symbol.
            size_t by_single = 0;
            const bool has_spot = std::string(v) != "deribit";
            const bool demo_header = std::string(v) == "okx" || std::string(v) == "bitget";
            if (!sandbox || demo_header) by_single += has_spot ? 4 : 2;
            const size_t total = venue.http().requests().size();
            if (std::string(v) == "woo") {
                EXPECT_EQ(after_prefetch, 0u);
                EXPECT_EQ(total, 2 * by_single);  // both managers one by one
            } else {
                EXPECT_LE(after_prefetch, 2u);
                EXPECT_EQ(total, after_prefetch + by_single);
            }
            unsetenv("OVALD_FENU_VENUE_SANDBOX");
        }
    }
}

// The reads of a live entry's checks, and the two prices of a status, go
// out side by side on the pool: the fake answers none of them until all
// have arrived. Each answer is the one its own call gives.
TEST_F(ExchangeManagerTest, EntryReadsAndAStatussPricesGoOutSideBySide) {
    Runtime runtime;
    ExchangeOptions o = options();
    o.runtime = &runtime;
    ExchangeManager pooled(o);
    fake.set_position("BTCUSDT", 0.5, 64'000);
    (void)pooled.place_protective(cred(), "BTCUSDT", 60'000, true, false);
    fake.http().clear_requests();

    // Position mode, account, plain and conditional open orders, rules.
    fake.http().hold_answers_until(5, std::chrono::seconds(30));
    const auto reads = pooled.entry_reads(cred(), "BTCUSDT");
    EXPECT_EQ(fake.http().most_in_flight(), 5u);
    EXPECT_EQ(fake.http().requests().size(), 5u);
    ASSERT_TRUE(reads.hedge.ok());
    EXPECT_FALSE(*reads.hedge);
    ASSERT_TRUE(reads.account.ok());
    ASSERT_EQ(reads.account->positions.size(), 1u);
    EXPECT_EQ(reads.account->positions[0].positionAmt, 0.5);
    ASSERT_TRUE(reads.open_orders.ok());
    EXPECT_EQ(*reads.open_orders, 1u);
    ASSERT_TRUE(reads.rules.ok());
    EXPECT_TRUE(reads.rules->trading);

    fakes::FakeBinance other{clock};
    other.set_mark("ETHUSDT", 3'500);
    o.futures_base = other.base_url();
    o.spot_base = other.base_url();
    ExchangeManager prices(o);
    other.http().hold_answers_until(2, std::chrono::seconds(30));
    const ExchangeStatus s = prices.status("binance", "ETHUSDT");
    EXPECT_EQ(other.http().most_in_flight(), 2u);
    EXPECT_EQ(s.spotPrice, 3'500);
    EXPECT_EQ(s.futuresPrice, 3'500);
    EXPECT_TRUE(s.healthy);
}

// The full symbol list's answer holds every symbol's rules: no rules read
// follows it for a symbol it listed, nor goes beside it while it runs, and
// a symbol it does not list has no rules without a request.
TEST_F(ExchangeManagerTest, RulesComeFromTheFullListWithoutASecondRead) {
    fake.add_symbol({.symbol = "ETHUSDT", .step = "0.01", .min_notional = "20"});
    EXPECT_EQ(ex.symbols("binance", true), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
    auto eth = ex.public_symbol_rules("binance", "ETHUSDT");
    ASSERT_TRUE(eth.ok()) << binance::describe(eth.error());
    EXPECT_EQ(eth->step_size, 0.01);
    EXPECT_EQ(eth->min_notional, 20);
    EXPECT_TRUE(ex.symbol_rules(cred(), "BTCUSDT").ok());
    auto absent = ex.public_symbol_rules("binance", "XRPUSDT");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(binance::describe(absent.error()), "Rejected(0: no trading rules for XRPUSDT)");
    ASSERT_EQ(sent("GET", "/fapi/v1/exchangeInfo"), 1u);
    EXPECT_EQ(fake.http().requests("GET", "/fapi/v1/exchangeInfo")[0].param("symbol"), "");

    // A rules lookup while the list is being read waits for that read.
    binance::RulesCache empty{clock};
    ExchangeOptions o = options();
    o.rules = &empty;
    ExchangeManager fresh(o);
    fake.http().clear_requests();
    fake.http().hold_next_until("GET", "/fapi/v1/exchangeInfo", "GET", "/fapi/v1/ticker/price",
                                std::chrono::seconds(30));
    std::thread list([&] { EXPECT_EQ(fresh.symbols("binance", true).size(), 2u); });
    for (int i = 0; i < 30'000 && fake.http().held_now() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(fake.http().held_now(), 1u);
    ExResult<SymbolRules> rules = refusal("not read");
    std::thread lookup([&] { rules = fresh.public_symbol_rules("binance", "ETHUSDT"); });
    (void)fresh.status("binance", "ETHUSDT");  // lets the list's answer go
    list.join();
    lookup.join();
    ASSERT_TRUE(rules.ok()) << binance::describe(rules.error());
    EXPECT_EQ(rules->step_size, 0.01);
    EXPECT_EQ(sent("GET", "/fapi/v1/exchangeInfo"), 1u);
}

// The list read for an entry takes what the entry looks up next beside it
// where it is not at hand: the prices (the list brings the rules); with the
// list at hand, the rules and the prices; with all at hand, nothing.
TEST_F(ExchangeManagerTest, AnEntrysListReadTakesItsRulesAndPricesAlongSideBySide) {
    Runtime runtime;
    ExchangeOptions o = options();
    o.runtime = &runtime;
    ExchangeManager pooled(o);
    const std::vector<std::string> listed{"BTCUSDT"};
    fake.http().hold_next_until("GET", "/fapi/v1/exchangeInfo", "GET", "/fapi/v1/ticker/price",
                                std::chrono::seconds(30));
    EXPECT_EQ(pooled.symbols_reading_ahead("binance", "BTCUSDT"), listed);
    EXPECT_EQ(fake.http().holds_met(), 1u);
    EXPECT_EQ(sent("GET", "/fapi/v1/exchangeInfo"), 1u);
    EXPECT_EQ(sent("GET", "/api/v3/ticker/price"), 1u);
    EXPECT_EQ(sent("GET", "/fapi/v1/ticker/price"), 1u);
    fake.http().clear_requests();
    EXPECT_TRUE(pooled.public_symbol_rules("binance", "BTCUSDT").ok());
    EXPECT_EQ(pooled.status("binance", "BTCUSDT").futuresPrice, 65'000);
    EXPECT_EQ(pooled.symbols_reading_ahead("binance", "BTCUSDT"), listed);
    EXPECT_TRUE(fake.http().requests().empty());

    // The rules gone stale and the prices too, the list still fresh.
    clock.advance(binance::RulesCache::kFreshMs);
    fake.http().hold_next_until("GET", "/fapi/v1/exchangeInfo", "GET", "/fapi/v1/ticker/price",
                                std::chrono::seconds(30));
    EXPECT_EQ(pooled.symbols_reading_ahead("binance", "BTCUSDT"), listed);
    EXPECT_EQ(fake.http().holds_met(), 2u);
    const auto info = fake.http().requests("GET", "/fapi/v1/exchangeInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].param("symbol"), "BTCUSDT");
    fake.http().clear_requests();
    // A symbol that is no plain exchange symbol goes nowhere.
    clock.advance(binance::RulesCache::kFreshMs);
    EXPECT_EQ(pooled.symbols_reading_ahead("binance", "BTC/USDT"), listed);
    EXPECT_TRUE(fake.http().requests().empty());
}

// Loaded ahead: the server clock and the list with its rules; a load that
// fails leaves nothing behind, and the next lookup reads as it would have.
TEST_F(ExchangeManagerTest, LoadingTheMarketsAheadKeepsTheClockTheListAndTheRules) {
    fake.set_skew_ms(2'000);
    fake.refuse_next("GET", "/fapi/v1/exchangeInfo", 503, "");
    ex.load_markets();
    EXPECT_TRUE(state.clock_synced.load());
    EXPECT_EQ(state.clock_offset_ms.load(), 2'000);
    EXPECT_EQ(sent("GET", "/fapi/v1/exchangeInfo"), 1u);
    EXPECT_EQ(rules.cached(fake.base_url(), "BTCUSDT").state, binance::RulesLookup::State::Miss);
    EXPECT_TRUE(ex.public_symbol_rules("binance", "BTCUSDT").ok());
    EXPECT_EQ(sent("GET", "/fapi/v1/exchangeInfo"), 2u);

    fake.http().clear_requests();
    ex.load_markets();
    const auto info = fake.http().requests("GET", "/fapi/v1/exchangeInfo");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].param("symbol"), "");
    EXPECT_EQ(sent("GET", "/fapi/v1/time"), 0u);
    fake.http().clear_requests();
    ex.load_markets();  // all fresh: nothing to read
    EXPECT_TRUE(fake.http().requests().empty());
    EXPECT_EQ(ex.symbols("binance", true), std::vector<std::string>{"BTCUSDT"});
    EXPECT_TRUE(ex.public_symbol_rules("binance", "BTCUSDT").ok());
    EXPECT_TRUE(fake.http().requests().empty());
}

// Without a pool the same reads go one after the other, each answer as
// before; a failed plain list is the count's failure, a failed conditional
// one too.
TEST_F(ExchangeManagerTest, EntryReadsOneByOneAndTheCountsFailures) {
    auto reads = ex.entry_reads(cred(), "BTCUSDT");
    EXPECT_EQ(fake.http().most_in_flight(), 1u);
    ASSERT_TRUE(reads.open_orders.ok());
    EXPECT_EQ(*reads.open_orders, 0u);
    for (const char* path : {"/fapi/v1/openOrders", "/fapi/v1/openAlgoOrders"}) {
        SCOPED_TRACE(path);
        fake.refuse_next("GET", path, 400, R"({"code":-1121,"msg":"Invalid symbol."})");
        reads = ex.entry_reads(cred(), "BTCUSDT");
        ASSERT_FALSE(reads.open_orders.ok());
        EXPECT_TRUE(is_rejected(reads.open_orders.error(), -1121));
        EXPECT_TRUE(reads.hedge.ok());
        EXPECT_TRUE(reads.account.ok());
    }
}

TEST_F(ExchangeManagerTest, ACloseLargerThanTheMarketMaximumGoesOutInParts) {
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 250, "oe5").ok());
    ASSERT_EQ(fake.position_amt("BTCUSDT"), 250);

    auto fill = ex.reduce_market_all(cred(), "BTCUSDT", true, 250);
    ASSERT_TRUE(fill.ok()) << describe(fill.error());
    EXPECT_DOUBLE_EQ(fill->executedQty, 250);
    EXPECT_DOUBLE_EQ(fill->avgPrice, 65'000);
    EXPECT_EQ(quantities("/fapi/v1/order"), (std::vector<double>{250, 120, 120, 10}));
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(fill->orderId, fake.order_ids().back());
}

TEST_F(ExchangeManagerTest, FlattenClosesWhatTheAccountStillShowsAndConfirmsFlat) {
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", false, 3, "oe6").ok());
    auto fill = ex.flatten(cred(), "BTCUSDT", false, 3);
    ASSERT_TRUE(fill.ok()) << describe(fill.error());
    EXPECT_DOUBLE_EQ(fill->executedQty, 3);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_GE(sent("GET", "/fapi/v2/account"), 1u);

    // Asked to flatten more than is held, the reduce-only order takes only
    // what there is and the position is never turned around.
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 1, "oe7").ok());
    ASSERT_TRUE(ex.flatten(cred(), "BTCUSDT", true, 2).ok());
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

// A close that took less than it was asked to (the venue held less than the
// book) is judged by the account; a read of it that fails is read again
// before the close is given up as not flat.
TEST_F(ExchangeManagerTest, AnAccountUnreadableAfterACloseIsReadAgain) {
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 1, "oe8").ok());
    fake.refuse_next("GET", "/fapi/v2/account", 503, "");
    auto fill = ex.flatten(cred(), "BTCUSDT", true, 2);
    ASSERT_TRUE(fill.ok()) << describe(fill.error());
    EXPECT_DOUBLE_EQ(fill->executedQty, 1);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(sent("GET", "/fapi/v2/account"), 2u);
}

// Against a server that closes each connection once it has carried an
// answer: every account read is answered (sent once more on a new
// connection), and an order that met a closed connection is never sent
// again by the client.
TEST_F(ExchangeManagerTest, AServerClosingEachConnectionFailsNoReadAndRepeatsNoOrder) {
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 1, "oe9").ok());
    fake.http().close_after_each_answer();
    ASSERT_TRUE(ex.futures_account(cred()).ok());  // the kept connection's one answer more
    for (int n = 0; n < 3; ++n) {
        auto account = ex.futures_account(cred());
        ASSERT_TRUE(account.ok()) << n << ": " << describe(account.error());
    }
    const size_t orders = fake.order_ids().size();
    EXPECT_FALSE(ex.reduce_market(cred(), "BTCUSDT", true, 1).ok());
    const auto sent_orders = fake.http().requests("POST", "/fapi/v1/order");
    ASSERT_FALSE(sent_orders.empty());
    EXPECT_TRUE(sent_orders.back().unanswered);
    EXPECT_EQ(fake.order_ids().size(), orders);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 1);
}

TEST_F(ExchangeManagerTest, TriggersThatCannotRestAreNeverSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const char* venue : {"binance", "bybit"}) {
        for (double trigger : {0.0, -64'000.0, 1e-9, nan, inf}) {
            auto placed = ex.place_protective(cred(venue), "BTCUSDT", trigger, true, false);
            ASSERT_FALSE(placed.ok()) << venue << " " << trigger;
            EXPECT_EQ(placed.error(), refusal("invalid trigger price")) << venue << " " << trigger;
        }
    }
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 0u);
    EXPECT_EQ(venues.count("place_protective"), 0u);
}

TEST_F(ExchangeManagerTest, APlacementWithoutAPositiveIdIsNotARestingStop) {
    for (const char* body :
         {R"({"algoId":0,"triggerPrice":"64000"})", R"({"triggerPrice":"64000"})"}) {
        fake.http().enqueue("POST", "/fapi/v1/algoOrder", {.status = 200, .body = body});
        auto placed = ex.place_protective(cred(), "BTCUSDT", 64'000, true, false);
        ASSERT_FALSE(placed.ok()) << body;
        EXPECT_TRUE(placed.error().is(ErrKind::Unknown)) << body;
    }
    EXPECT_TRUE(ex.own_order_book().snapshot().orders.empty());

    auto placed = ex.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(placed.ok()) << describe(placed.error());
    EXPECT_GT(placed->id, 0);
    EXPECT_EQ(placed->trigger, 64'000);
    EXPECT_EQ(ex.own_order_book().snapshot().open_algos("BTCUSDT"),
              (std::vector<int64_t>{placed->id}));
}

// Two installs of the app on one account place a stop at the same
// millisecond: each under an id of its own (the one placed second is not
// refused as a client id already resting), and each install takes only its
// own stop for its own.
TEST_F(ExchangeManagerTest, TwoInstallsPlacingAtTheSameMillisecondWriteDifferentIds) {
    // Its own venue pool, and with it its own tickets.
    fakes::FakeVenues other_venues;
    ExchangeOptions o = options();
    o.venues = &other_venues;
    ExchangeManager other{o};
    auto mine = ex.place_protective(cred(), "BTCUSDT", 60'000, true, false);
    auto theirs = other.place_protective(cred(), "BTCUSDT", 59'000, true, false);
    ASSERT_TRUE(mine.ok()) << describe(mine.error());
    ASSERT_TRUE(theirs.ok()) << describe(theirs.error());
    const auto ids = fake.resting_algo_client_ids("BTCUSDT");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    for (const auto& [by, own] : {std::pair{&ex, mine->id}, std::pair{&other, theirs->id}}) {
        auto listed = by->own_protectives(cred(), "BTCUSDT", true);
        ASSERT_TRUE(listed.ok()) << describe(listed.error());
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ((*listed)[0].id, own);
    }
}

// A close the venue filled against 1,101 resting orders, and a week later
// one trade more: every one is read, the full window read on by trade id.
TEST_F(ExchangeManagerTest, EveryTradeIsReadHoweverManyFillsAPositionTook) {
    const uint64_t start = ex.now_ms();
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 2.5, "oepaged1").ok());
    clock.advance(1'000);
    (void)fake.user_order("BTCUSDT", "SELL", 2.5, true, 1'101);
    clock.advance(8 * 86'400'000);
    (void)fake.user_order("BTCUSDT", "BUY", 0.1);
    auto trades = ex.user_trades(cred(), "BTCUSDT", start);
    ASSERT_TRUE(trades.ok()) << describe(trades.error());
    ASSERT_EQ(trades->size(), 1u + 1'101u + 1u);
    double sold = 0;
    for (size_t i = 0; i < trades->size(); ++i) {
        if (i > 0) {
            EXPECT_LT((*trades)[i - 1].id, (*trades)[i].id);
        }
        if ((*trades)[i].side == TradeSide::Sell) sold += (*trades)[i].qty;
    }
    EXPECT_NEAR(sold, 2.5, 1e-9);
}

class ForeignFillScanTest : public ExchangeManagerTest {
  protected:
    Reader reader() const {
        return Reader(ex.binance(), fake.base_url(), kKey, binance::BinanceSigner::hmac(kSecret));
    }
    // An order placed with the same key by somebody else (another app, the
    // exchange's own site): it never passes through the façade.
    int64_t foreign_order(double qty) {
        auto q = binance::market_open_query("BTCUSDT", true, "web_manual_1", qty, ex.now_ms());
        EXPECT_TRUE(q.ok());
        auto body = ex.binance().signed_request(binance::BinanceSigner::hmac(kSecret), "POST",
                                                "/fapi/v1/order", *q, kKey);
        EXPECT_TRUE(body.ok());
        return fake.order_ids().back();
    }
    ScanResult pass() {
        clock.advance(60'000);
        return scan(reader(), cursor, ex.own_order_book(), {}, records, ex.now_ms());
    }

    ScanCursor cursor;
    OwnRecords records;
};

TEST_F(ForeignFillScanTest, AFillTheSystemDidNotMakeIsReportedOnceAndItsOwnNever) {
    // The first pass only sets where the scan starts.
    EXPECT_TRUE(pass().fills.empty());
    ASSERT_TRUE(cursor.cursorMs.has_value());

    clock.advance(1'000);
    ASSERT_TRUE(ex.open_market(cred(), "BTCUSDT", true, 1,
                               binance::entry_client_id("bot1", ex.tickets().part()))
                    .ok());
    auto stop = ex.place_protective(cred(), "BTCUSDT", 60'000, true, false);
    ASSERT_TRUE(stop.ok());
    const int64_t theirs = foreign_order(0.25);

    ScanResult found = pass();
    EXPECT_FALSE(found.error.has_value());
    ASSERT_EQ(found.fills.size(), 1u);
    EXPECT_EQ(found.fills[0].orderId, theirs);
    EXPECT_EQ(found.fills[0].side, "BUY");
    EXPECT_DOUBLE_EQ(found.fills[0].qty, 0.25);
    EXPECT_DOUBLE_EQ(found.fills[0].price, 65'000);

    // The stop firing is the system's own fill too.
    ASSERT_TRUE(fake.trigger_algo(stop->id));
    EXPECT_TRUE(pass().fills.empty());
    EXPECT_TRUE(pass().fills.empty());

    WatchState watch;
    EXPECT_TRUE(add_alarms(watch, found.fills));
    EXPECT_FALSE(add_alarms(watch, found.fills));
    EXPECT_EQ(watch.alarms.size(), 1u);
}

// A fill is this install's only when its order is one it sent: an order id
// it got back (or found: its records hold it), or, where the answer was
// lost, a client id it sent under which no other order is known. A second
// install trading the same alert writes an entry id of its own, and one
// that wrote the very same id (as earlier versions did) is still told apart.
TEST_F(ForeignFillScanTest, AFillIsOwnOnlyWhenItsOrderIsOneThisInstallSent) {
    records.sent = [this](std::string_view id) { return ex.tickets().sent_entry(id); };
    // The other install: its own venue pool, and with it its own tickets.
    fakes::FakeVenues other_venues;
    ExchangeOptions o = options();
    o.venues = &other_venues;
    ExchangeManager other{o};
    EXPECT_TRUE(pass().fills.empty());
    clock.advance(1'000);
    auto send = [&](ExchangeManager& by, const std::string& client_id, bool lose) {
        if (lose) fake.lose_next_reply("POST", "/fapi/v1/order");
        auto fill = by.open_market(cred(), "BTCUSDT", true, 0.01, client_id);
        EXPECT_EQ(fill.ok(), !lose);
        return fake.order_ids().back();
    };
    // An alert's entry id as an install writes it; kNoPart: as earlier
    // versions wrote it, for every install alike.
    auto entry_of = [](IdPart part, char n) {
        return binance::entry_client_id(std::string("5d2c7e1a-0b4f-4c3d-9e8a-00000000000") + n,
                                        part);
    };
    const IdPart mine = ex.tickets().part(), theirs = other.tickets().part();
    const std::string earlier3 = entry_of(kNoPart, '3');
    const struct {
        const char* name;
        bool here;
        std::string client_id;
        bool lose;
        bool foreign;
    } cases[] = {
        {"answered here", true, entry_of(mine, '1'), false, false},
        {"the other install's entry of the same alert", false, entry_of(theirs, '1'), false, true},
        {"sent here, its answer lost", true, entry_of(mine, '2'), true, false},
        {"the other install's entry of that alert", false, entry_of(theirs, '2'), false, true},
        {"an entry in our shape never sent here", false, entry_of(theirs, '9'), false, true},
        {"a mirror's order in our shape", false, "osabcdefgh-1-1", false, true},
        {"sent here in the earlier form, its answer lost, found since", true, earlier3, true,
         false},
        {"the other install's entry of that alert, the very same id", false, earlier3, false, true},
    };
    std::vector<int64_t> foreign;
    for (const auto& c : cases) {
        const int64_t id = send(c.here ? ex : other, c.client_id, c.lose);
        // The lookup after the lost answer found it: a position keeps it.
        if (std::string_view(c.name).ends_with("found since"))
            records.orders.push_back({"BTCUSDT", id, c.client_id});
        if (c.foreign) foreign.push_back(id);
    }
    ScanResult found = pass();
    EXPECT_FALSE(found.error.has_value());
    std::vector<int64_t> alarmed;
    for (const auto& f : found.fills) alarmed.push_back(f.orderId);
    EXPECT_EQ(alarmed, foreign);
}

TEST_F(ForeignFillScanTest, AnExchangeThatStopsAnsweringLosesNoFill) {
    EXPECT_TRUE(pass().fills.empty());
    clock.advance(1'000);
    const int64_t theirs = foreign_order(0.1);

    for (int status : {503, 429}) {
        fake.refuse_next("GET", "/fapi/v1/income", status, R"({"code":-1001,"msg":"down"})");
        const ScanCursor before = cursor;
        ScanResult failed = pass();
        EXPECT_TRUE(failed.error.has_value()) << status;
        EXPECT_TRUE(failed.fills.empty()) << status;
        EXPECT_EQ(cursor.cursorMs, before.cursorMs) << status;
    }

    ScanResult later = pass();
    EXPECT_FALSE(later.error.has_value());
    ASSERT_EQ(later.fills.size(), 1u);
    EXPECT_EQ(later.fills[0].orderId, theirs);
}

// The stored book reads and writes back as it is stored; an order's client
// id, where its answer named one, goes with it and says which orders went
// out under it.
TEST(OwnOrderBook, TheStoredTextKeepsTheClientIdAnOrderWentOutUnder) {
    const std::string stored =
        R"({"orders":[{"kind":"order","id":101,"symbol":"BTCUSDT","atMs":500,"done":false},)"
        R"({"kind":"algo","id":202,"symbol":"BTCUSDT","atMs":600,"actualOrderId":303,"done":true}]})";
    auto book = OwnBook::from_text(stored);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ(book->to_text(), stored);
    OwnOrders own;
    own.record(OwnKind::Order, "BTCUSDT", 101, 500, "oeabc");
    own.record(OwnKind::Order, "ETHUSDT", 102, 501, "oeabc");
    const OwnBook kept = own.snapshot();
    EXPECT_EQ(kept.to_text(),
              R"({"orders":[{"kind":"order","id":101,"symbol":"BTCUSDT","atMs":500,"done":false,)"
              R"("clientId":"oeabc"},{"kind":"order","id":102,"symbol":"ETHUSDT","atMs":501,)"
              R"("done":false,"clientId":"oeabc"}]})");
    EXPECT_EQ(OwnBook::from_text(kept.to_text()).value(), kept);
    EXPECT_EQ(kept.orders_named("BTCUSDT", "oeabc"), std::vector<int64_t>{101});
    EXPECT_TRUE(kept.orders_named("BTCUSDT", "oeabd").empty());
}

TEST(OwnOrderBook, AnUnreadableStoredBookKeepsWhatWasRecordedInMemory) {
    OwnOrders book;
    book.record(OwnKind::Order, "BTCUSDT", 42, 1'000);
    std::vector<std::string> saved;
    EXPECT_FALSE(book.install(std::string("{\"orders\":[{\"kind\":"),
                              [&](std::string text) { saved.push_back(std::move(text)); }));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(book.snapshot().owns_order("BTCUSDT", 42));
}

// An id of an earlier form is this install's only under a ticket it made:
// entered before its order went out, or saved with what it protects (a
// source), or saved by the caller. The same id under any other ticket is
// another's, whichever form it is in: the checked one unkeyed, the earlier
// decimal one (a first placing or a copy) and the earlier short one Gate's
// mirror copies were written in.
TEST(OwnTickets, AnIdIsOwnOnlyUnderATicketThisInstallMade) {
    const std::string mirror = mirror_owner("sb_abcdefghijkl");
    const int64_t ticket = 17'987'616'001'230;
    const struct {
        const char* form;
        std::string id;
        std::string owner;
        uint32_t copy;
        bool prefixed;
    } cases[] = {
        {"checked", protective_client_id(ticket, 3, "op", 32, kNoPart), "op", 3, false},
        {"checked, a mirror's", protective_client_id(ticket, 0, mirror, 32, kNoPart), mirror, 0,
         false},
        {"decimal", "op" + std::to_string(ticket), "op", 0, false},
        {"decimal copy", "t-op" + std::to_string(ticket) + "r2", "op", 2, true},
        {"short", "t-" + protective_client_id(ticket, 3'844, mirror, kFewestKept, kNoPart), mirror,
         3'844, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.id);
        const ProtectiveName name{c.owner, ticket, c.copy};
        OwnTickets none;
        EXPECT_EQ(none.own(c.id, c.prefixed), std::nullopt);
        OwnTickets others;
        others.record(c.owner, ticket + 10);
        others.record(c.owner == "op" ? mirror : "op", ticket);
        EXPECT_EQ(others.own(c.id, c.prefixed), std::nullopt);
        OwnTickets made;
        made.record(c.owner, ticket);
        EXPECT_EQ(made.own(c.id, c.prefixed), name);
        OwnTickets kept;
        kept.add_source([&] { return std::vector<MadeTicket>{{c.owner, ticket}}; });
        EXPECT_EQ(kept.own(c.id, c.prefixed), name);
        const int64_t saved[] = {ticket};
        EXPECT_EQ(none.own(c.id, c.prefixed, saved), name);
    }
}

// An entry goes out only once the store holds it as this install's: one
// the store refuses is not entered, and is entered once the store takes it.
TEST(OwnTickets, AnEntryTheStoreRefusesIsNotEntered) {
    fakes::TempDir tmp;
    const DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    OwnTickets tickets;
    keep_tickets_in_store(tickets, store, data_dir, clock);
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    EXPECT_FALSE(tickets.record_entry("oefull", clock.now_ms()));
    EXPECT_FALSE(tickets.sent_entry("oefull"));
    disk.make_room();
    EXPECT_TRUE(tickets.record_entry("oefull", clock.now_ms()));
    OwnTickets later;
    keep_tickets_in_store(later, store, data_dir, clock);
    EXPECT_TRUE(later.sent_entry("oefull"));
}

// The tickets a run made and the entries it sent are known to the next run
// from the store; those made more than 95 days before its start are not. A stored text that does
// not read is kept aside before the first save replaces it.
TEST(OwnTickets, TicketsKeptInTheStoreAreKnownAfterARestart) {
    fakes::TempDir tmp;
    const DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    const int64_t now = clock.now_ms();
    const int64_t fresh = now * 10, old = (now - kOwnTicketKeepMs - 1) * 10;
    ASSERT_TRUE(store.set_meta(tmp.path(), kOwnTicketsMetaKey, "{\"op\":[").ok());
    {
        OwnTickets first;
        keep_tickets_in_store(first, store, data_dir, clock);
        first.record("op", old);
        first.record("op", fresh + 1);
        first.record("psabcdefgh", fresh);
        first.record_entry("oeold", now - kOwnTicketKeepMs - 1);
        first.record_entry("oefresh", now);
        first.record_entry("oerefused", now);
        first.forget_entry("oerefused");
        EXPECT_TRUE(first.made("op", old));
        EXPECT_TRUE(first.sent_entry("oeold"));
    }
    auto aside = store.get_meta(
        tmp.path(), std::string(kOwnTicketsMetaKey) + ".unreadable." + std::to_string(now));
    ASSERT_TRUE(aside.ok());
    EXPECT_EQ(*aside, std::optional<std::string>("{\"op\":["));
    OwnTickets later;
    keep_tickets_in_store(later, store, data_dir, clock);
    EXPECT_TRUE(later.made("op", fresh + 1));
    EXPECT_TRUE(later.made("psabcdefgh", fresh));
    EXPECT_FALSE(later.made("op", fresh));
    EXPECT_FALSE(later.made("op", old));
    EXPECT_TRUE(later.sent_entry("oefresh"));
    EXPECT_FALSE(later.sent_entry("oeold"));
    EXPECT_FALSE(later.sent_entry("oerefused"));
}

// The part an install's ids carry is drawn once and kept in the store: the
// run after a restart writes and reads its ids under the same part, and
// still knows the earlier forms under the tickets it made; another install
// draws its own. A stored part that does not read is kept aside before a
// new one is saved, and said.
TEST(OwnTickets, ThePartIsKeptAcrossARestartWithTheTickets) {
    fakes::TempDir tmp;
    const DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    const int64_t ticket = clock.now_ms() * 10, earlier = ticket - 600'000;
    IdPart part = kNoPart;
    std::string keyed;
    const std::string unkeyed = protective_client_id(earlier, kSignalOwner, kNoPart);
    {
        OwnTickets first;
        keep_tickets_in_store(first, store, data_dir, clock);
        part = first.part();
        keyed = protective_client_id(ticket, kSignalOwner, part);
        first.record(kSignalOwner, earlier);
    }
    OwnTickets later;
    keep_tickets_in_store(later, store, data_dir, clock);
    EXPECT_EQ(later.part(), part);
    EXPECT_EQ(later.own(keyed, false), (ProtectiveName{"op", ticket, 0, part}));
    EXPECT_EQ(later.own(unkeyed, false), (ProtectiveName{"op", earlier, 0, kNoPart}));
    // Another install, its own store.
    fakes::TempDir elsewhere;
    store::StoreManager other_store{clock};
    OwnTickets other;
    keep_tickets_in_store(other, other_store,
                          DataDir{Result<std::filesystem::path>(elsewhere.path())}, clock);
    EXPECT_NE(other.part(), part);
    EXPECT_EQ(other.own(keyed, false), std::nullopt);
    EXPECT_NE(protective_client_id(ticket, kSignalOwner, other.part()), keyed);

    ASSERT_TRUE(store.set_meta(tmp.path(), kIdPartsMetaKey, "[12,").ok());
    OwnTickets damaged;
    const auto aside = keep_part_in_store(damaged, store, data_dir, clock);
    const std::string key =
        std::string(kIdPartsMetaKey) + ".unreadable." + std::to_string(clock.now_ms());
    EXPECT_EQ(aside, std::optional<std::string>(key));
    EXPECT_EQ(*store.get_meta(tmp.path(), key), std::optional<std::string>("[12,"));
    OwnTickets after;
    keep_part_in_store(after, store, data_dir, clock);
    EXPECT_EQ(after.part(), damaged.part());
}

}  // namespace
}  // namespace vorlo::exchange
