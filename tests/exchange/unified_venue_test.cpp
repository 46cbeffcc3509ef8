// The venue adapter over the bundled client, against the venues' local fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>

#include "exchange/venue/unified.h"
#include "fakes/fake_venue_api.h"
#include "platform/http.h"

namespace vorlo::exchange {
namespace {

using fakes::FakeVenueApi;

vault::ExchangeCredential cred(std::string venue, std::string key, std::string secret,
                               std::optional<std::string> pass = std::nullopt) {
    vault::ExchangeCredential c;
    c.exchange_id = std::move(venue);
    c.api_key = SecretString(key);
    c.api_secret = SecretString(secret);
    if (pass) c.passphrase = SecretString(*pass);
    return c;
}

struct NoSleep final : Sleeper {
    void sleep_ms(int64_t ms) override { slept.push_back(ms); }
    std::vector<int64_t> slept;
};

// One order cancelled by its venue id, as a stop move cancels the old stop.
ExStatus cancel_on_venue(Unified& u, const vault::ExchangeCredential& c, const std::string& id) {
    auto conn = u.venue(c);
    if (!conn.ok()) return conn.error();
    auto hold = (*conn)->hold(c);
    auto market = u.info(**conn, "BTCUSDT");
    if (!market.ok()) return market.error();
    RestingTrigger order;
    order.id = id;
    order.symbol = market->symbol;
    return u.g_cancel(**conn, order);
}

// A venue's fake with the adapter over it.
struct OnFake {
    explicit OnFake(const std::string& venue, const std::string& key = "key-1")
        : fake(venue, key, "secret-1", "pass-1") {
        UnifiedOptions o;
        o.transport = &http;
        o.host_bases = fake.hosts();
        o.sleeper = &sleep;
        u = std::make_unique<Unified>(std::move(o));
    }
    FakeVenueApi fake;
    http::Client http;
    NoSleep sleep;
    std::unique_ptr<Unified> u;
};

class VenueRoad : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1); }
    void TearDown() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }
};

TEST_P(VenueRoad, EntryProtectMoveClose) {
    const std::string v = GetParam();
    FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
    fake.btc_contract();
    http::Client http;
    NoSleep sleep;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    o.sleeper = &sleep;
    Unified u(std::move(o));
    auto c = cred(v, "key-1", "secret-1", "pass-1");

    auto perms = u.permissions(c);
    ASSERT_TRUE(perms.ok()) << describe(perms.error());
    EXPECT_TRUE(perms->trade);
    EXPECT_FALSE(perms->withdraw);

    auto hedged = u.hedge_mode_of(c, "BTCUSDT");
    ASSERT_TRUE(hedged.ok()) << describe(hedged.error());
    EXPECT_FALSE(*hedged);
    if (v == "deribit") {
        auto iso = u.set_isolated(c, "BTCUSDT");
        ASSERT_FALSE(iso.ok());
        EXPECT_EQ(iso.error().msg, "deribit: no per-position isolated margin");
    } else {
        ASSERT_TRUE(u.set_isolated(c, "BTCUSDT").ok());
        ASSERT_TRUE(u.set_isolated(c, "BTCUSDT").ok());  // already isolated
    }
    auto lev = u.set_leverage(c, "BTCUSDT", 5);
    ASSERT_TRUE(lev.ok()) << describe(lev.error());
    ASSERT_TRUE(u.set_leverage(c, "BTCUSDT", 5).ok());  // already at 5

    auto fill = u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.01, false);
    ASSERT_TRUE(fill.ok()) << describe(fill.error());
    EXPECT_DOUBLE_EQ(fill->executedQty, 0.01);
    EXPECT_DOUBLE_EQ(fill->avgPrice, 65000);
    auto looked = u.order_by_client_id(c, "BTCUSDT", "e1a2b3c4-entry");
    ASSERT_TRUE(looked.ok()) << describe(looked.error());
    EXPECT_TRUE(looked->filled);
    EXPECT_EQ(looked->orderId, fill->orderId);
    auto never = u.order_by_client_id(c, "BTCUSDT", "f0e1d2c3-never");
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().code, -2013) << describe(never.error());

    auto acct = u.futures_account(c);
    ASSERT_TRUE(acct.ok()) << describe(acct.error());
    ASSERT_EQ(acct->positions.size(), 1u);
    EXPECT_EQ(acct->positions[0].symbol, "BTCUSDT");
    EXPECT_DOUBLE_EQ(acct->positions[0].positionAmt, 0.01);

    auto stop = u.place_protective(c, "BTCUSDT", 60000, true, false);
    ASSERT_TRUE(stop.ok()) << describe(stop.error());
    EXPECT_EQ(stop->id % 10, 0);
    auto st = u.algo_status(c, "BTCUSDT", stop->id);
    ASSERT_TRUE(st.ok()) << describe(st.error());
    EXPECT_EQ(st->status, "NEW");

    auto moved = u.move_stop(c, "BTCUSDT", stop->id, 62000);
    ASSERT_TRUE(moved.ok()) << describe(moved.error());
    auto st2 = u.algo_status(c, "BTCUSDT", *moved);
    ASSERT_TRUE(st2.ok()) << describe(st2.error());
    EXPECT_EQ(st2->status, "NEW");
    // One stop rests, at the new trigger: the old one was amended or cancelled.
    auto resting = [&] {
        std::vector<double> out;
        for (const auto& o : fake.state().orders)
            if (o.status == "open" && o.trigger > 0) out.push_back(o.trigger);
        return out;
    };
    if (v == "bybit")
        EXPECT_EQ(std::stod(fake.state().position_stop), 62000);
    else
        EXPECT_EQ(resting(), std::vector<double>{62000});

    auto close = u.reduce_market(c, "BTCUSDT", true, 0.01);
    ASSERT_TRUE(close.ok()) << describe(close.error());
    EXPECT_DOUBLE_EQ(close->executedQty, 0.01);
    ASSERT_TRUE(u.cancel_symbol_orders(c, "BTCUSDT").ok());
    auto flat = u.futures_account(c);
    ASSERT_TRUE(flat.ok());
    EXPECT_TRUE(flat->positions.empty());
    EXPECT_TRUE(resting().empty());

    auto trades = u.user_trades(c, "BTCUSDT", 0);
    ASSERT_TRUE(trades.ok()) << describe(trades.error());
    ASSERT_GE(trades->size(), 2u);
    EXPECT_EQ((*trades)[0].orderId, fill->orderId);
    EXPECT_DOUBLE_EQ((*trades)[0].qty, 0.01);
    // The entry bought and the close sold, also where fills name no side.
    EXPECT_EQ(trades->front().side, TradeSide::Buy);
    EXPECT_EQ(trades->back().side, TradeSide::Sell);
    EXPECT_EQ(trades->back().orderId, close->orderId);
    EXPECT_EQ(fake.bad_signatures(), 0);
}

// A stop move on a symbol where the user's own stop rests beside the app's,
// made before it or after it: the app's stop, found by its id, is the one
// replaced; the user's stays as it was.
TEST_P(VenueRoad, AStopMoveReplacesOnlyItsOwnStop) {
    const std::string v = GetParam();
    for (const bool users_first : {true, false}) {
        SCOPED_TRACE(users_first ? "the user's stop made first" : "the user's stop made last");
        OnFake on(v);
        on.fake.btc_contract();
        auto c = cred(v, "key-1", "secret-1", "pass-1");
        (void)on.u->set_isolated(c, "BTCUSDT");
        ASSERT_TRUE(
            on.u->market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.01, false)
                .ok());
        std::string users;
        auto users_stop = [&] {
            on.fake.with([&](fakes::VenueState& st) {
                // WOO X keeps client ids as numbers, the user's too.
                users = on.fake
                            .rest(false, st.position, 59000, false, v == "woo" ? "4242" : "mystop",
                                  true, false)
                            .id;
            });
        };
        if (users_first) users_stop();
        auto stop = on.u->place_protective(c, "BTCUSDT", 60000, true, false);
        ASSERT_TRUE(stop.ok()) << describe(stop.error());
        if (!users_first) users_stop();
        auto moved = on.u->move_stop(c, "BTCUSDT", stop->id, 62000);
        ASSERT_TRUE(moved.ok()) << describe(moved.error());
        std::vector<double> open;
        for (const auto& o : on.fake.state().orders) {
            if (o.id == users) {
                EXPECT_EQ(o.status, "open");
            }
            if (o.status == "open" && o.trigger > 0 && o.id != users) open.push_back(o.trigger);
        }
        if (v == "bybit")
            EXPECT_EQ(std::stod(on.fake.state().position_stop), 62000);
        else
            EXPECT_EQ(open, std::vector<double>{62000});
    }
}

// A key re-entered with a new secret is checked with the new secret, not
// with the one the pooled connection was first made with.
TEST_P(VenueRoad, KeyCheckSignsWithTheBorrowedSecret) {
    const std::string v = GetParam();
    FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
    http::Client http;
    NoSleep sleep;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    o.sleeper = &sleep;
    Unified u(std::move(o));
    ASSERT_TRUE(u.permissions(cred(v, "key-1", "secret-1", "pass-1")).ok());
    fake.set_secret("secret-2");
    auto old = u.key_permissions(cred(v, "key-1", "secret-1", "pass-1"));
    ASSERT_TRUE(std::holds_alternative<VenueKeyError>(old));
    EXPECT_TRUE(std::get<VenueKeyError>(old).invalid_credentials);
    auto fresh = u.key_permissions(cred(v, "key-1", "secret-2", "pass-1"));
    EXPECT_TRUE(std::holds_alternative<KeyPermissions>(fresh));
}

// A stop the venue no longer knows (it fired or was cancelled there) is
// cancelled without an error, whatever words the venue finds for it.
TEST_P(VenueRoad, CancelOfAGoneStopIsDone) {
    const std::string v = GetParam();
    if (v == "bybit") GTEST_SKIP() << "the stop is the position's own";
    FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
    fake.btc_contract();
    http::Client http;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    Unified u(std::move(o));
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    (void)u.set_isolated(c, "BTCUSDT");
    ASSERT_TRUE(
        u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.01, false).ok());
    ASSERT_TRUE(u.place_protective(c, "BTCUSDT", 60000, true, false).ok());
    std::string gone;
    fake.with([&](fakes::VenueState& s) {
        for (auto& o : s.orders)
            if (o.trigger > 0) {
                gone = o.id;
                o.status = "canceled";
            }
    });
    ASSERT_FALSE(gone.empty());
    auto st = cancel_on_venue(u, c, gone);
    EXPECT_TRUE(st.ok()) << describe(st.error());
}

// An amount in contracts of a fraction of a coin (0.7 of OKX's 0.01 BTC, 70
// of Gate's 0.0001 BTC) is the figure in the base asset the venue holds, to
// its last digit: in the fill, its lookup, the account's position, the
// recent orders and the trades.
TEST_P(VenueRoad, QuantitiesAreTheBaseAmountsTheVenueHolds) {
    const std::string v = GetParam();
    OnFake on(v);
    on.fake.btc_contract();
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    (void)on.u->set_isolated(c, "BTCUSDT");
    constexpr double kQty = 0.007;
    auto fill = on.u->market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), kQty, false);
    ASSERT_TRUE(fill.ok()) << describe(fill.error());
    EXPECT_EQ(fill->executedQty, kQty);
    auto looked = on.u->order_by_client_id(c, "BTCUSDT", "e1a2b3c4-entry");
    ASSERT_TRUE(looked.ok()) << describe(looked.error());
    EXPECT_EQ(looked->executedQty, kQty);
    auto acct = on.u->futures_account(c);
    ASSERT_TRUE(acct.ok()) << describe(acct.error());
    ASSERT_EQ(acct->positions.size(), 1u);
    EXPECT_EQ(acct->positions[0].positionAmt, kQty);
    auto recent = on.u->recent_orders(c, "BTCUSDT");
    ASSERT_TRUE(recent.ok()) << describe(recent.error());
    ASSERT_EQ(recent->size(), 1u);
    EXPECT_EQ(recent->front().executedQty, kQty);
    auto trades = on.u->user_trades(c, "BTCUSDT", 0);
    ASSERT_TRUE(trades.ok()) << describe(trades.error());
    ASSERT_EQ(trades->size(), 1u);
    EXPECT_EQ(trades->front().qty, kQty);
}

// Bitget answers a trigger cancel it did not make with success: a stop that
// still rests is not taken for cancelled.
TEST(UnifiedVenue, BitgetStopThatStaysIsNotCancelled) {
    FakeVenueApi fake("bitget", "key-1", "secret-1", "pass-1");
    http::Client http;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    Unified u(std::move(o));
    auto c = cred("bitget", "key-1", "secret-1", "pass-1");
    ASSERT_TRUE(u.set_isolated(c, "BTCUSDT").ok());
    ASSERT_TRUE(
        u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.01, false).ok());
    ASSERT_TRUE(u.place_protective(c, "BTCUSDT", 60000, true, false).ok());
    auto stop = [&] {
        for (const auto& o : fake.state().orders)
            if (o.trigger > 0 && o.status == "open") return o.id;
        return std::string();
    };
    const std::string id = stop();
    ASSERT_FALSE(id.empty());
    fake.with([](fakes::VenueState& s) { s.refuse_cancels = true; });
    EXPECT_FALSE(cancel_on_venue(u, c, id).ok());
    EXPECT_EQ(stop(), id);
    fake.with([](fakes::VenueState& s) { s.refuse_cancels = false; });
    EXPECT_TRUE(cancel_on_venue(u, c, id).ok());
    EXPECT_EQ(stop(), "");
}

// A hedge-mode account reads as such; on the venues whose orders must then
// name their position side, an order without one is refused, never filled
// on the wrong side.
TEST_P(VenueRoad, HedgeModeIsSeenAndOneWayOrdersAreRefused) {
    const std::string v = GetParam();
    if (v == "deribit") GTEST_SKIP() << "no hedge mode";
    FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
    fake.btc_contract();
    fake.with([](fakes::VenueState& s) {
        s.hedge = true;
        s.position = 0.01;  // Bybit tells the mode by its position list
        s.entry = 65000;
    });
    if (v == "gate") fake.with([](fakes::VenueState& s) { s.position = 100; });
    http::Client http;
    NoSleep sleep;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    o.sleeper = &sleep;
    Unified u(std::move(o));
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    auto hedged = u.hedge_mode_of(c, "BTCUSDT");
    ASSERT_TRUE(hedged.ok()) << describe(hedged.error());
    EXPECT_TRUE(*hedged);
    if (v != "bitget" && v != "bingx") return;
    const double before = fake.state().position;
    auto fill = u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-hedged"), 0.01, false);
    EXPECT_FALSE(fill.ok());
    EXPECT_EQ(fake.state().position, before);
}

// Bybit's answers to the isolated switch: only "not modified" means done.
TEST(UnifiedVenue, BybitMarginModeRefusals) {
    struct Case {
        int code;
        bool ok;
    } cases[] = {{110026, true}, {100028, false}, {10001, false}};
    for (const auto& k : cases) {
        FakeVenueApi fake("bybit", "key-1", "secret-1");
        fake.with([&](fakes::VenueState& s) { s.refuse_margin_mode = k.code; });
        http::Client http;
        UnifiedOptions o;
        o.transport = &http;
        o.host_bases = fake.hosts();
        Unified u(std::move(o));
        EXPECT_EQ(u.set_isolated(cred("bybit", "key-1", "secret-1"), "BTCUSDT").ok(), k.ok)
            << k.code;
    }
}

// A take-profit goes out in the venue's own take-profit form: it rests
// beyond the market (above it for a long, below for a short) while the
// position is held, and once the price gets there and it fires, it reads as
// fired, whatever order the venue executed it as.
TEST_P(VenueRoad, TakeProfitRestsUntilItsPriceAndThenReadsAsFired) {
    const std::string v = GetParam();
    for (bool is_long : {true, false}) {
        SCOPED_TRACE(is_long ? "long" : "short");
        OnFake on(v);
        FakeVenueApi& fake = on.fake;
        Unified& u = *on.u;
        fake.btc_contract();
        auto c = cred(v, "key-1", "secret-1", "pass-1");
        (void)u.set_isolated(c, "BTCUSDT");
        ASSERT_TRUE(
            u.market_order(c, "BTCUSDT", is_long, std::string("e1a2b3c4-entry"), 0.01, false).ok());
        const double held = fake.state().position;
        ASSERT_NE(held, 0);

        const double target = is_long ? 70000 : 60000;
        auto tp = u.place_protective(c, "BTCUSDT", target, is_long, true);
        ASSERT_TRUE(tp.ok()) << describe(tp.error());
        EXPECT_EQ(tp->id % 10, 1);
        EXPECT_EQ(fake.state().position, held) << "the take-profit closed the position at once";
        auto st = u.algo_status(c, "BTCUSDT", tp->id);
        ASSERT_TRUE(st.ok()) << describe(st.error());
        EXPECT_EQ(st->status, "NEW");

        fake.with([&](fakes::VenueState& s) { s.price = target; });
        if (v == "bybit") {
            fake.fire_position_stop(true);
        } else {
            std::string id;
            for (const auto& r : fake.state().orders)
                if (r.status == "open" && r.trigger == target) id = r.id;
            ASSERT_FALSE(id.empty());
            fake.fire(id);
        }
        ASSERT_EQ(fake.state().position, 0);
        auto fired = u.algo_status(c, "BTCUSDT", tp->id);
        ASSERT_TRUE(fired.ok()) << describe(fired.error());
        EXPECT_EQ(fired->status, "FINISHED");
        EXPECT_EQ(fake.bad_signatures(), 0);
    }
}

// A mirror's stop on Gate resized: the next copy rests under the same
// ticket and reads back as that copy, and the one before is cancelled, on
// both sides of every length the copy number takes in 26 characters, and
// past them, where the copy is written in the old short form. The same ids
// under a ticket this install never made (another install's) are left as
// they are.
TEST(UnifiedVenue, GateMirrorStopKeepsItsCopyNumberPastTheNinth) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    const std::string owner = mirror_owner("sb_abcdefghijkl");
    const int64_t ticket = 17'987'616'001'230;
    for (const bool made : {true, false})
        for (uint32_t copy : {1u, 9u, 61u, 3'843u, 3'844u, 3'845u, 238'327u}) {
            SCOPED_TRACE(std::to_string(copy) + (made ? " made here" : " made elsewhere"));
            OnFake on("gate");
            on.fake.btc_contract();
            auto c = cred("gate", "key-1", "secret-1", "pass-1");
            (void)on.u->set_isolated(c, "BTCUSDT");
            ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
            const double held = on.fake.state().position;
            if (made) on.u->tickets().record(owner, ticket);
            on.fake.with([&](fakes::VenueState&) {
                (void)on.fake.rest(false, held, 60'000, false,
                                   generic::protective_client_id(*caps::caps("gate"), ticket, copy,
                                                                 owner, kNoPart),
                                   true, false);
            });
            ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
            std::vector<fakes::VenueOrder> open;
            for (const auto& o : on.fake.state().orders)
                if (o.status == "open" && o.trigger > 0) open.push_back(o);
            ASSERT_EQ(open.size(), 1u);
            EXPECT_EQ(open[0].qty, made ? on.fake.state().position : held);
            EXPECT_EQ(generic::named_copy(*caps::caps("gate"), open[0].client_id, ticket, owner,
                                          on.u->tickets().parts()),
                      made ? copy + 1 : copy)
                << open[0].client_id;
        }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// WOO X hashes client ids, so a stop is known only as one of a few copies
// made again: resized after fill upon fill, its copies go round within
// those, each new one found resting and the one before cancelled, never two.
TEST(UnifiedVenue, WooStopResizedPastItsLastCopyStaysFoundAndSingle) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    OnFake on("woo");
    on.fake.btc_contract();
    auto c = cred("woo", "key-1", "secret-1", "pass-1");
    (void)on.u->set_isolated(c, "BTCUSDT");
    ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
    auto stop = on.u->place_protective(c, "BTCUSDT", 60'000, true, false);
    ASSERT_TRUE(stop.ok()) << describe(stop.error());
    const auto& row = *caps::caps("woo");
    for (uint32_t fill = 1; fill <= generic::kHashedCopies + 2; ++fill) {
        SCOPED_TRACE(fill);
        ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
        std::vector<fakes::VenueOrder> open;
        for (const auto& o : on.fake.state().orders)
            if (o.status == "open" && o.trigger > 0) open.push_back(o);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].qty, on.fake.state().position);
        EXPECT_EQ(generic::named_copy(row, open[0].client_id, stop->id, kSignalOwner,
                                      on.u->tickets().parts()),
                  fill % generic::kHashedCopies);
        auto st = on.u->algo_status(c, "BTCUSDT", stop->id);
        ASSERT_TRUE(st.ok()) << describe(st.error());
        EXPECT_EQ(st->status, "NEW");
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// Two installs of the app on one account place a stop under the same
// ticket (the same millisecond): each goes out under an id of its own, and
// each install reads only its own stop as its own. Bybit's stop is a level
// of the position and carries no id.
TEST_P(VenueRoad, TwoInstallsPlacingAtTheSameMillisecondWriteDifferentIds) {
    const std::string v = GetParam();
    if (v == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    OnFake on(v);
    on.fake.btc_contract();
    UnifiedOptions o;
    o.transport = &on.http;
    o.host_bases = on.fake.hosts();
    o.sleeper = &on.sleep;
    Unified other(std::move(o));
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    (void)on.u->set_isolated(c, "BTCUSDT");
    ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
    const int64_t ticket = 17'987'616'001'230;
    for (auto* u : {on.u.get(), &other}) {
        auto placed =
            u->place_protective(c, "BTCUSDT", u == &other ? 59'000 : 60'000, true, false, ticket);
        ASSERT_TRUE(placed.ok()) << describe(placed.error());
        EXPECT_EQ(placed->id, ticket);
    }
    std::map<double, std::string> ids;  // by trigger
    for (const auto& r : on.fake.state().orders)
        if (r.status == "open" && r.trigger > 0) ids[r.trigger] = r.client_id;
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[60'000], ids[59'000]);
    const auto& row = *caps::caps(v);
    for (auto* u : {on.u.get(), &other}) {
        const bool mine_here = u == on.u.get();
        const auto parts = u->tickets().parts();
        EXPECT_EQ(
            generic::named_copy(row, ids[mine_here ? 60'000 : 59'000], ticket, kSignalOwner, parts),
            0u);
        EXPECT_EQ(
            generic::named_copy(row, ids[mine_here ? 59'000 : 60'000], ticket, kSignalOwner, parts),
            std::nullopt);
    }
}

// An entry that filled eight days ago, 150 orders of the symbol since: its
// look-up by client id still finds the fill. WOO X is asked by the
// parameter its "Get order" documents (and refuses any other, as it does).
// Where the look-up by client id misses the order (Gate finds one by its
// text only up to 60 s after it ended; Bitget and BingX answer here that
// they have none), the symbol's history is read back to the entry's own
// time, page after page as each venue lists it, not its latest 50.
TEST(UnifiedVenue, AnEntryIsFoundBackToItsOwnTimePastTheLatestOrders) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    auto miss = [](int status, Json body) {
        fakes::ScriptedResponse r;
        r.status = status;
        r.body = body.dump();
        return r;
    };
    const struct {
        const char* venue;
        const char* lookup_path;  // answered once that the venue has no such order
        fakes::ScriptedResponse answer;
        const char* history_path;  // read page by page (BingX: 7 days a page, newest first)
        size_t pages;
    } cases[] = {
        {"woo", nullptr, {}, "/v3/trade/orders", 0},
        {"gate", nullptr, {}, "/api/v4/futures/usdt/orders", 2},
        {"bitget", "/api/v2/mix/order/detail",
         miss(400, Json{{"code", "40768"}, {"msg", "Order does not exist"}, {"data", nullptr}}),
         "/api/v2/mix/order/orders-history", 2},
        {"bingx", "/openApi/swap/v2/trade/order",
         miss(200, Json{{"code", 80016}, {"msg", "order not exist"}, {"data", Json::object()}}),
         "/openApi/swap/v2/trade/allOrders", 2},
    };
    constexpr int64_t kHour = 3'600'000;
    const int64_t sent = system_clock().now_ms() - 8 * 24 * kHour;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.venue);
        OnFake on(c.venue);
        on.fake.btc_contract();
        auto cr = cred(c.venue, "key-1", "secret-1", "pass-1");
        (void)on.u->set_isolated(cr, "BTCUSDT");
        const std::string entry = "oefoundback1";
        const std::string held = caps::client_id_for(caps::caps(c.venue)->client_id_style, entry);
        auto fill = on.u->market_order(cr, "BTCUSDT", true, entry, 0.01, false);
        ASSERT_TRUE(fill.ok()) << describe(fill.error());
        // As the façade enters an entry before it goes out.
        EXPECT_TRUE(on.u->tickets().record_entry(held, sent));
        on.fake.with([&](fakes::VenueState& st) {
            for (auto& o : st.orders)
                if (o.client_id == held) o.time_ms = sent;
            for (int i = 0; i < 150; ++i)
                on.fake.market(i % 2 == 0, 0.001, "", false).time_ms = sent + (i + 1) * kHour;
        });
        if (c.lookup_path) on.fake.http().enqueue("GET", c.lookup_path, c.answer);
        on.fake.http().clear_requests();
        auto st = on.u->order_by_client_id(cr, "BTCUSDT", entry);
        EXPECT_TRUE(st.ok()) << describe(st.error());
        if (!st.ok()) continue;
        EXPECT_EQ(st->status, "FILLED");
        ASSERT_TRUE(st->filled);
        EXPECT_EQ(st->orderId, fill->orderId);
        EXPECT_NEAR(st->executedQty, 0.01, 1e-12);
        size_t pages = 0;
        for (const auto& r : on.fake.http().requests("GET", c.history_path))
            pages += r.param("status") != "open" && r.param("status") != "INCOMPLETE";
        EXPECT_EQ(pages, c.pages);
        if (std::string_view(c.venue) == "woo") {
            const auto asked = on.fake.http().requests("GET", "/v3/trade/order");
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().param("clientOrderId"), held);
        }
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// The venues whose look-up by client id may miss an entry, so that only the
// symbol's history tells, with the path of their history read.
const struct {
    const char* venue;
    const char* history_path;
} kHistoryVenues[] = {
    {"woo", "/v3/trade/orders"},
    {"gate", "/api/v4/futures/usdt/orders"},
    {"bitget", "/api/v2/mix/order/orders-history"},
    {"bingx", "/openApi/swap/v2/trade/allOrders"},
};

// An entry this install sent at `sent` under `entry`, with 600 orders of the
// symbol placed after it, 15 minutes apart.
void bury_entry(OnFake& on, const char* venue, const std::string& entry, int64_t sent) {
    constexpr int64_t kQuarter = 15 * 60'000;
    const std::string held = caps::client_id_for(caps::caps(venue)->client_id_style, entry);
    EXPECT_TRUE(on.u->tickets().record_entry(held, sent));
    on.fake.with([&](fakes::VenueState&) {
        for (int i = 0; i < 600; ++i)
            on.fake.market(i % 2 == 0, 0.001, "", false).time_ms = sent + (i + 1) * kQuarter;
    });
}

// An entry this install sent that never reached the venue, 600 orders of the
// symbol placed since: a search cut short by its time knows nothing (Unknown,
// never "no such order"); once the history was read whole, the next look
// (as the in-flight resolver makes every few seconds) reads only what came
// since, not the whole history again.
TEST(UnifiedVenue, AnEntrysHistoryIsReadWholeOnceThenOnlyWhatCameSince) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    const auto& cases = kHistoryVenues;
    constexpr int64_t kMinute = 60'000;
    const int64_t sent = system_clock().now_ms() - 8 * 24 * 60 * kMinute;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.venue);
        OnFake on(c.venue);
        on.fake.btc_contract();
        auto cr = cred(c.venue, "key-1", "secret-1", "pass-1");
        const std::string entry = "oenevergot1";
        bury_entry(on, c.venue, entry, sent);
        auto pages = [&] {
            size_t n = 0;
            for (const auto& r : on.fake.http().requests("GET", c.history_path))
                n += r.param("status") != "open" && r.param("status") != "INCOMPLETE";
            on.fake.http().clear_requests();
            return n;
        };
        (void)on.u->futures_account(cr);  // the markets, loaded
        on.fake.http().clear_requests();

        auto cut = on.u->order_by_client_id(cr, "BTCUSDT", entry, 0);
        ASSERT_FALSE(cut.ok());
        EXPECT_TRUE(cut.error().is(BinanceKeyCheckError::Kind::Unknown)) << describe(cut.error());
        EXPECT_EQ(pages(), 1u);

        auto whole = on.u->order_by_client_id(cr, "BTCUSDT", entry);
        ASSERT_FALSE(whole.ok());
        EXPECT_TRUE(is_rejected(whole.error(), -2013)) << describe(whole.error());
        EXPECT_GT(pages(), 1u);
        for (int look = 0; look < 3; ++look) {
            auto again = on.u->order_by_client_id(cr, "BTCUSDT", entry);
            ASSERT_FALSE(again.ok());
            EXPECT_TRUE(is_rejected(again.error(), -2013)) << describe(again.error());
            EXPECT_EQ(pages(), 1u);
        }
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// An entry the venue carried out and answered as a client id it holds an
// order under already, in any of the words it answers so with, is read as
// that answer, never as a plain refusal: the order is looked up by its id.
TEST_P(VenueRoad, ADuplicateIdAnswerIsKnownInEachOfTheVenuesWordings) {
    const std::string v = GetParam();
    if (v == "deribit") GTEST_SKIP() << "labels need not be unique: no such answer";
    OnFake on(v);
    on.fake.btc_contract();
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    (void)on.u->set_isolated(c, "BTCUSDT");
    for (int wording : {0, 1}) {
        SCOPED_TRACE(wording);
        on.fake.fault_next(fakes::OrderPath::Entry, fakes::ReplyFault::duplicate(wording));
        auto r = on.u->market_order(c, "BTCUSDT", true, "oedupwords" + std::to_string(wording),
                                    0.01, false);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(is_duplicate_client_id(r.error())) << describe(r.error());
    }
    EXPECT_EQ(on.fake.faults_played(), 2);
}

// A close the venue filled against more resting orders than one page of its
// fills holds is read whole, fill by fill, whatever the venue's page and
// whichever end it lists first; fills it cannot list apart (more than a
// page in one millisecond, with no way past a page) fail the read instead
// of answering part of them.
TEST_P(VenueRoad, EveryFillIsReadHoweverManyAPositionTook) {
    const std::string v = GetParam();
    // Each venue's page of fills, as the client asks for them.
    const int page = v == "gate" ? 1'000 : v == "woo" ? 500 : 100;
    OnFake on(v);
    on.fake.btc_contract();
    auto c = cred(v, "key-1", "secret-1", "pass-1");
    (void)on.u->set_isolated(c, "BTCUSDT");
    const int64_t start = system_clock().now_ms() - 1'000;
    ASSERT_TRUE(on.u->market_order(c, "BTCUSDT", true, std::nullopt, 0.5, false).ok());
    const double contracts = on.fake.state().position;
    on.fake.user_order(false, contracts, true, page + 50);
    auto trades = on.u->user_trades(c, "BTCUSDT", start);
    ASSERT_TRUE(trades.ok()) << describe(trades.error());
    ASSERT_EQ(trades->size(), 1u + page + 50);
    double sold = 0;
    for (size_t i = 0; i < trades->size(); ++i) {
        if (i > 0) {
            EXPECT_LE((*trades)[i - 1].time, (*trades)[i].time);
        }
        if ((*trades)[i].side == TradeSide::Sell) sold += (*trades)[i].qty;
    }
    EXPECT_NEAR(sold, 0.5, 1e-9);
    if (page > 100) return;
    on.fake.user_order(true, contracts, false, page + 1, true);
    EXPECT_FALSE(on.u->user_trades(c, "BTCUSDT", start).ok());
}

// While an entry's history search waits on a slow page, a stop placed on
// the same account goes out and is answered: the search holds no lock the
// live path takes. The search then reads on to the same end.
TEST(UnifiedVenue, AStopGoesOutWhileAnEntrysHistoryPageIsHeld) {
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    const auto& cases = kHistoryVenues;
    constexpr int64_t kMinute = 60'000;
    constexpr auto kLimit = std::chrono::seconds(30);
    const int64_t sent = system_clock().now_ms() - 8 * 24 * 60 * kMinute;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.venue);
        OnFake on(c.venue);
        // The held page is never given up on by the client meanwhile.
        http::ClientOptions patient;
        patient.total_timeout = std::chrono::minutes(2);
        http::Client slow_http(patient);
        UnifiedOptions o;
        o.transport = &slow_http;
        o.host_bases = on.fake.hosts();
        o.sleeper = &on.sleep;
        on.u = std::make_unique<Unified>(std::move(o));
        on.fake.btc_contract();
        auto cr = cred(c.venue, "key-1", "secret-1", "pass-1");
        (void)on.u->set_isolated(cr, "BTCUSDT");
        ASSERT_TRUE(on.u->market_order(cr, "BTCUSDT", true, std::nullopt, 0.01, false).ok());
        const std::string entry = "oeheldpage1";
        bury_entry(on, c.venue, entry, sent);
        std::promise<void> arrived, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> first{true};
        on.fake.http().watch("GET", c.history_path, [&](const fakes::RecordedRequest& req) {
            if (req.param("status") == "open" || req.param("status") == "INCOMPLETE") return;
            if (!first.exchange(false)) return;
            arrived.set_value();
            released.wait_for(kLimit);
        });
        auto search = std::async(std::launch::async,
                                 [&] { return on.u->order_by_client_id(cr, "BTCUSDT", entry); });
        ASSERT_EQ(arrived.get_future().wait_for(kLimit), std::future_status::ready);
        auto stop = std::async(std::launch::async, [&] {
            return on.u->place_protective(cr, "BTCUSDT", 60'000, true, false);
        });
        const bool out_while_held = stop.wait_for(kLimit) == std::future_status::ready;
        release.set_value();
        EXPECT_TRUE(out_while_held) << "the stop waited behind the history search";
        auto placed = stop.get();
        EXPECT_TRUE(placed.ok()) << describe(placed.error());
        auto found = search.get();
        ASSERT_FALSE(found.ok());
        EXPECT_TRUE(is_rejected(found.error(), -2013)) << describe(found.error());
        on.fake.http().watch("GET", c.history_path, [](const fakes::RecordedRequest&) {});
        on.u.reset();
    }
    unsetenv("OVALD_FENU_VENUE_SANDBOX");
}

// A wrong secret is refused as a rejected key, and the venue's words passed
// on with the refusal name neither the key nor the secret (Bybit repeats the
// text it expected to be signed, the API key within it).
TEST_P(VenueRoad, ARefusedKeyIsNotNamedInTheRefusal) {
    const std::string v = GetParam();
    OnFake on(v, "KEY9f3c1a7dQ");
    auto r = on.u->key_permissions(cred(v, "KEY9f3c1a7dQ", "WRONGsecret77", "pass-1"));
    ASSERT_TRUE(std::holds_alternative<VenueKeyError>(r));
    const VenueKeyError& e = std::get<VenueKeyError>(r);
    EXPECT_TRUE(e.invalid_credentials) << e.detail;
    EXPECT_EQ(e.detail.find("KEY9f3c1a7dQ"), std::string::npos) << e.detail;
    EXPECT_EQ(e.detail.find("WRONGsecret77"), std::string::npos) << e.detail;
    EXPECT_EQ(e.detail.find("pass-1"), std::string::npos) << e.detail;
}

INSTANTIATE_TEST_SUITE_P(Venues, VenueRoad,
                         ::testing::Values("bybit", "okx", "bitget", "bingx", "gate", "deribit",
                                           "woo"));

}  // namespace
}  // namespace vorlo::exchange
