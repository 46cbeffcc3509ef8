// The live mirror's stop on the seven unified-client venues, against their
// local fakes and through the real venue adapter: a stop placed just before
// a kill is found again after the restart and not placed twice, an outdated
// one of the bot's is cancelled, another owner's is left alone, and a stop
// whose answer was lost is kept instead of being taken for one that failed
// (which closes the position at market); and the live pass keeps it through
// a read of the positions that lists none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "bot/strategy_live/golive.h"
#include "bot/strategy_live/stops.h"
#include "exchange/manager.h"
#include "exchange/ticket_store.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venue_api.h"
#include "fakes/temp_dir.h"
#include "live_fixture.h"
#include "platform/http.h"
#include "store/store.h"

namespace vorlo::bot::strategy_live {
namespace {

using namespace std::chrono_literals;
using fakes::OrderPath;
using fakes::ReplyFault;

constexpr const char* kBot = "sb_cadcadcadcad";
constexpr double kQty = 0.01;  // BTC, long
constexpr double kPrice = 65'000;
constexpr double kTick = 0.1;

// One run of the app: its own pool of venue connections and exchange façade,
// and the tickets it made read from the store, as at start-up.
struct AppRun {
    AppRun(fakes::FakeVenueApi& fake, fakes::FakeClock& clock, store::StoreManager& store,
           const DataDir& data_dir)
        : unified(venue_options(fake, clock, http)), exchange(exchange_options(clock)) {
        exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir, clock);
    }
    static exchange::UnifiedOptions venue_options(fakes::FakeVenueApi& fake,
                                                  fakes::FakeClock& clock, http::Client& http) {
        exchange::UnifiedOptions o;
        o.transport = &http;
        o.host_bases = fake.hosts();
        o.sleeper = &clock;
        return o;
    }
    exchange::ExchangeOptions exchange_options(fakes::FakeClock& clock) {
        exchange::ExchangeOptions o;
        o.venues = &unified;
        o.transport = &http;
        o.clock = &clock;  // the tickets
        o.sleeper = &clock;
        return o;
    }
    http::Client http{http::ClientOptions{.total_timeout = 500ms}};
    exchange::Unified unified;
    exchange::ExchangeManager exchange;
};

class MirrorVenueStops : public ::testing::TestWithParam<std::string> {
  protected:
    MirrorVenueStops() {
        setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
        fake.btc_contract();
        app = std::make_unique<AppRun>(fake, clock, store, data_dir);
    }
    ~MirrorVenueStops() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }

    Credential cred() {
        Credential c = testing::trade_credential(GetParam());
        c.passphrase = SecretString("pass-1");
        return c;
    }
    // The app is killed and started again.
    void restart() { app = std::make_unique<AppRun>(fake, clock, store, data_dir); }
    // The mirror's long of 0.01 BTC at 65,000, filled on the venue.
    void hold() {
        (void)app->exchange.set_isolated(cred(), "BTCUSDT");  // Bitget orders name it
        auto f = app->exchange.open_market(cred(), "BTCUSDT", true, kQty, "oeentry1");
        ASSERT_TRUE(f.ok()) << binance::describe(f.error());
    }
    // One keeping of the bot's stop, as a step of the live pass makes it.
    bool keep(LiveState& s, double level, bool after_blind = false) {
        const Credential c = cred();
        LiveStops stops(app->exchange, c, "BTCUSDT", kBot);
        return keep_stop(level, stops, s, kQty, kPrice, kTick, clock.now_ms(), after_blind);
    }
    // Stops resting for the long: trigger orders below the price, or the
    // position's own stop on Bybit.
    std::vector<double> resting_stops() {
        std::vector<double> out;
        const auto st = fake.state();
        if (!st.position_stop.empty()) out.push_back(std::stod(st.position_stop));
        for (const auto& o : st.orders)
            if (o.status == "open" && o.trigger > 0 && o.trigger < st.price)
                out.push_back(o.trigger);
        std::sort(out.begin(), out.end());
        return out;
    }
    // A fresh account for the next case; order ids go on counting.
    void reset() {
        fake.with([](fakes::VenueState& st) {
            fakes::VenueState fresh;
            fresh.next_id = st.next_id;
            fresh.contract_size = st.contract_size;
            fresh.amount_step = st.amount_step;
            fresh.min_amount = st.min_amount;
            fresh.max_amount = st.max_amount;
            st = fresh;
        });
        restart();
    }
    bool one_level_per_position() const { return GetParam() == "bybit"; }

    fakes::FakeClock clock;
    fakes::FakeVenueApi fake{GetParam(), testing::kKey, testing::kSecret, "pass-1"};
    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    std::unique_ptr<AppRun> app;
};

TEST_P(MirrorVenueStops, AStopPlacedJustBeforeAKillIsFoundAgainNotPlacedTwice) {
    if (GetParam() == "woo")
        GTEST_SKIP() << "WOO X holds client ids as numbers: whose a stop is is not read back";
    const struct {
        const char* what;
        double before_kill;  // the stop placed before the kill
        double after;        // the level at the first step after the restart
        bool adopted;        // the stop that rests is the one placed before
    } cases[] = {
        {"at the wanted trigger: taken over", 64'000, 64'000, true},
        {"outdated: cancelled, the wanted one placed", 63'800, 64'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        hold();
        // A stop of the signal bots' on the symbol is no stop of the mirror's.
        std::vector<double> others;
        if (!one_level_per_position()) {
            auto theirs = app->exchange.place_protective(cred(), "BTCUSDT", 63'000, true, false);
            ASSERT_TRUE(theirs.ok()) << binance::describe(theirs.error());
            others.push_back(63'000);
        }
        LiveState lost;
        ASSERT_FALSE(keep(lost, c.before_kill));
        ASSERT_TRUE(lost.stop_algo_id);
        // Killed after the venue took the stop and before its id was saved.
        clock.advance(1'000);
        restart();
        LiveState s;
        EXPECT_FALSE(keep(s, c.after, /*after_blind=*/true));
        ASSERT_TRUE(s.stop_algo_id);
        EXPECT_EQ(s.stop_px, c.after);
        // Bybit's stop is a level of the position, which a placing replaces.
        if (c.adopted && !one_level_per_position()) {
            EXPECT_EQ(s.stop_algo_id, lost.stop_algo_id);
        }
        std::vector<double> want = others;
        want.push_back(c.after);
        EXPECT_EQ(resting_stops(), want);
        EXPECT_NEAR(fake.state().position * fake.state().contract_size, kQty, 1e-9);
        // The next step reads it back as the bot's stop.
        clock.advance(60'000);
        EXPECT_FALSE(keep(s, c.after));
        EXPECT_TRUE(s.stop_confirmed);
        EXPECT_EQ(resting_stops(), want);
    }
}

TEST_P(MirrorVenueStops, AStopWhoseAnswerWasLostIsKeptNotClosedAtMarket) {
    const struct {
        const char* what;
        ReplyFault fault;
    } cases[] = {
        {"connection closed", ReplyFault::dropped()},
        {"answer too late", ReplyFault::late(900ms)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        hold();
        fake.fault_next(OrderPath::Stop, c.fault);
        LiveState s;
        EXPECT_FALSE(keep(s, 64'000));
        EXPECT_EQ(fake.faults_played(), ++n);
        ASSERT_TRUE(s.stop_algo_id);
        EXPECT_EQ(s.stop_px, 64'000);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_NEAR(fake.state().position * fake.state().contract_size, kQty, 1e-9);
        // It is the stop the next steps read and keep.
        clock.advance(60'000);
        EXPECT_FALSE(keep(s, 64'000));
        EXPECT_TRUE(s.stop_confirmed);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
    }
}

TEST_P(MirrorVenueStops, AMovedStopLeavesTheNewOneResting) {
    hold();
    LiveState s;
    ASSERT_FALSE(keep(s, 64'000));
    clock.advance(1'000);
    EXPECT_FALSE(keep(s, 64'500));
    EXPECT_EQ(s.stop_px, 64'500);
    EXPECT_TRUE(s.stale_stops.empty());
    EXPECT_EQ(resting_stops(), std::vector<double>{64'500});
    clock.advance(60'000);
    EXPECT_FALSE(keep(s, 64'500));
    EXPECT_TRUE(s.stop_confirmed);
    EXPECT_EQ(resting_stops(), std::vector<double>{64'500});
}

// Where a stop is a reduce-only order of the held size (Gate, WOO X,
// Deribit), a safety order's fill makes the venue adapter place it again at
// the new size: it stays the bot's, under the ticket the record holds.
TEST_P(MirrorVenueStops, AStopResizedAfterASafetyFillIsStillTheBots) {
    hold();
    LiveState s;
    ASSERT_FALSE(keep(s, 64'000));
    const auto placed = s.stop_algo_id;
    auto more = app->exchange.open_market(cred(), "BTCUSDT", true, kQty, "oesafety1");
    ASSERT_TRUE(more.ok()) << binance::describe(more.error());
    clock.advance(60'000);
    const Credential c = cred();
    LiveStops stops(app->exchange, c, "BTCUSDT", kBot);
    EXPECT_FALSE(keep_stop(64'000, stops, s, 2 * kQty, kPrice, kTick, clock.now_ms()));
    EXPECT_EQ(s.stop_algo_id, placed);
    EXPECT_TRUE(s.stop_confirmed);
    EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
    const auto st = fake.state();
    for (const auto& o : st.orders) {
        if (o.status == "open" && o.trigger > 0 && !o.close_position) {
            EXPECT_NEAR(o.qty * st.contract_size, 2 * kQty, 1e-9) << o.client_id;
        }
    }
}

// A second install mirrors the same bot (its data folder a copy of this
// one's) and rests its stop under the same name. After a restart this
// install neither takes that stop over nor cancels it: it places its own,
// moves it, and, flat, cancels only its own; the other's stays, whatever the
// fills in between.
TEST_P(MirrorVenueStops, AnotherInstallsStopUnderTheBotsNameIsLeftAlone) {
    if (one_level_per_position()) GTEST_SKIP() << "the stop is a level of the position";
    if (GetParam() == "woo") GTEST_SKIP() << "client ids are numbers there";
    hold();
    fakes::TempDir other_tmp;
    const DataDir other_dir{Result<std::filesystem::path>(other_tmp.path())};
    store::StoreManager other_store{clock};
    AppRun other(fake, clock, other_store, other_dir);
    auto theirs = other.exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false,
                                                  std::nullopt, exchange::mirror_owner(kBot));
    ASSERT_TRUE(theirs.ok()) << binance::describe(theirs.error());
    std::string theirs_id;
    for (const auto& o : fake.state().orders)
        if (o.status == "open" && o.trigger == 64'000) theirs_id = o.id;
    auto theirs_open = [&] {
        for (const auto& o : fake.state().orders)
            if (o.id == theirs_id) return o.status == "open";
        return false;
    };
    clock.advance(1'000);
    restart();
    LiveState s;
    EXPECT_FALSE(keep(s, 64'000, /*after_blind=*/true));
    ASSERT_TRUE(s.stop_algo_id);
    EXPECT_NE(s.stop_algo_id, theirs->id);
    EXPECT_EQ(resting_stops(), (std::vector<double>{64'000, 64'000}));
    clock.advance(1'000);
    EXPECT_FALSE(keep(s, 64'500));
    EXPECT_EQ(resting_stops(), (std::vector<double>{64'000, 64'500}));
    EXPECT_TRUE(theirs_open());
    LiveState flat = s;
    const Credential c = cred();
    LiveStops stops(app->exchange, c, "BTCUSDT", kBot);
    EXPECT_FALSE(keep_stop(std::nullopt, stops, flat, 0, kPrice, kTick, clock.now_ms(), true));
    EXPECT_FALSE(flat.stop_algo_id);
    EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
    EXPECT_TRUE(theirs_open());
}

INSTANTIATE_TEST_SUITE_P(Venues, MirrorVenueStops,
                         ::testing::Values("bybit", "okx", "bitget", "gate", "bingx", "woo",
                                           "deribit"),
                         [](const auto& info) { return info.param; });

// The live pass of a paper DCA bot mirrored on the venue, its bars from the
// fake Binance at a flat 100, the venue's price the same.
class MirrorVenueSync : public testing::LiveTest,
                        public ::testing::WithParamInterface<std::string> {
  protected:
    void add_symbols() override {
        strategy::testing::add_minutes(fake, "BTCUSDT", 0, 40, [](int) { return 100.0; });
    }
    void SetUp() override {
        setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
        LiveTest::SetUp();
        venue.with([](fakes::VenueState& st) { st.price = 100; });
        exchange::ExchangeOptions o;
        o.venues = &unified;
        o.venue_host_bases = venue.hosts();
        o.transport = &http;
        o.sleeper = &clock;
        run = std::make_unique<testing::LiveRun>(dir, fake, now, std::move(o), GetParam());
        put(dca);
    }
    void TearDown() override {
        run.reset();
        unsetenv("OVALD_FENU_VENUE_SANDBOX");
    }
    void go_live() {
        auto terms = live_terms_of(dca.config, GetParam());
        auto r =
            strategy_set_live(run->env, id, true, " LIVE ", GetParam(), terms.margin_at_risk_usdt);
        ASSERT_TRUE(r.ok()) << r.error();
        auto b = *run->run.manager.bot(id);
        b.run_state = strategy::model::BotRunState::Armed;
        strategy::engine::save_bot(run->run.env, b);
        run->run.manager.put_bot(b);
    }
    void pass(int minute) {
        now = strategy::testing::at_minute(minute);
        strategy::engine::strategy_phase(run->run.env);
        sync_all(run->env);
    }
    double held() {
        const auto st = venue.state();
        return st.position * st.contract_size;
    }
    size_t resting_stops() {
        const auto st = venue.state();
        size_t n = st.position_stop.empty() ? 0 : 1;
        for (const auto& o : st.orders)
            if (o.status == "open" && o.trigger > 0 && o.trigger < st.price) ++n;
        return n;
    }

    fakes::FakeClock clock;
    fakes::FakeVenueApi venue{GetParam(), testing::kKey, testing::kSecret, "pass-1"};
    http::Client http{http::ClientOptions{.total_timeout = 500ms}};
    exchange::Unified unified{AppRun::venue_options(venue, clock, http)};
};

// One read of the venue's positions that lists none while it holds the
// mirror's: the stop stays, nothing is booked, the cycle stays open and
// nothing halts, through that step and the next.
TEST_P(MirrorVenueSync, APositionMissingFromOneReadKeepsItsStopAndItsCycle) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    ASSERT_NO_FATAL_FAILURE(go_live());
    pass(6);
    ASSERT_TRUE(run->live.get(id));
    const LiveState opened = *run->live.get(id);
    ASSERT_GT(held(), 0);
    ASSERT_NEAR(opened.synced_qty, held(), 1e-12);
    ASSERT_TRUE(opened.stop_algo_id);
    ASSERT_EQ(resting_stops(), 1u);
    venue.with([](fakes::VenueState& st) { st.hide_positions = 1; });
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        now += 4'000;
        sync_all(run->env);
        const LiveState s = *run->live.get(id);
        EXPECT_NEAR(s.synced_qty, held(), 1e-12);
        EXPECT_EQ(s.stop_algo_id, opened.stop_algo_id);
        EXPECT_EQ(resting_stops(), 1u);
        EXPECT_FALSE(s.halted);
        EXPECT_NEAR(run->fill_sum(id), held(), 1e-12);
        EXPECT_TRUE(run->run.manager.has_open_cycle(id));
        for (const char* key : {"liveClosedOnExchange", "liveStopFilled", "liveMismatch"})
            EXPECT_FALSE(run->has_note(id, key)) << key;
    }
}

// The same, with the price at 99 from minute 7 on: the paper cycle's first
// safety order fills, and the mirror adds to its position.
class MirrorVenueFills : public MirrorVenueSync {
  protected:
    static double path(int minute) { return minute < 7 ? 100.0 : 99.0; }
    void add_symbols() override { strategy::testing::add_minutes(fake, "BTCUSDT", 0, 40, path); }
    void pass(int minute) {
        venue.with([&](fakes::VenueState& st) { st.price = path(minute); });
        MirrorVenueSync::pass(minute);
    }
    void next_pass() {
        now += 4'000;
        sync_all(run->env);
    }
    // The mirror's base, bought at the paper cycle's first order.
    void hold_base() {
        ASSERT_NO_FATAL_FAILURE(go_live());
        pass(6);
        ASSERT_GT(held(), 0);
    }
    // Held as the book holds it: the stop rests, nothing is booked but the
    // opens, nothing halts, the cycle is open, the view shows no empty read.
    void expect_kept(double qty) {
        ASSERT_TRUE(run->live.get(id));
        const LiveState s = *run->live.get(id);
        EXPECT_NEAR(held(), qty, 1e-9);
        EXPECT_NEAR(s.synced_qty, held(), 1e-12);
        EXPECT_NEAR(run->fill_sum(id), held(), 1e-12);
        EXPECT_TRUE(s.stop_algo_id);
        EXPECT_EQ(resting_stops(), 1u);
        EXPECT_FALSE(s.halted);
        EXPECT_TRUE(run->run.manager.has_open_cycle(id));
        EXPECT_GT(s.last_real_qty, 0);
        for (const auto& row : run->fills(id)) EXPECT_EQ(row.kind, "open");
        for (const char* key : {"liveClosedOnExchange", "liveStopFilled", "liveMismatch"})
            EXPECT_FALSE(run->has_note(id, key)) << key;
    }
};

// Reads of the venue's positions that list none, two and three in a row, a
// pass apart, after the base and after a safety order's fill: no fill closed
// the position and its stop rests, so the mirror keeps it all. Then the user
// closes it by hand, and the next pass books that close.
TEST_P(MirrorVenueFills, EmptyReadsKeepThePositionAndAHandCloseIsBooked) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    ASSERT_NO_FATAL_FAILURE(go_live());
    pass(6);
    const double base = held();
    ASSERT_GT(base, 0);
    for (int reads : {2, 3}) {
        SCOPED_TRACE(std::to_string(reads) + " after the base");
        venue.with([&](fakes::VenueState& st) { st.hide_positions = reads; });
        for (int p = 0; p <= reads; ++p) {
            next_pass();
            expect_kept(base);
        }
    }
    // The step's first read lists it, the one after the safety order's fill
    // and those of the next passes do not.
    venue.with([](fakes::VenueState& st) {
        st.hide_positions = 3;
        st.hide_positions_after = 1;
    });
    pass(8);
    const double added = held();
    ASSERT_GT(added, base * 1.5);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("after the safety fill, pass " + std::to_string(p));
        expect_kept(added);
        next_pass();
    }
    expect_kept(added);
    EXPECT_NEAR(run->live.get(id)->last_real_qty, added, 1e-12);

    const auto contracts = venue.state().position;
    venue.user_order(contracts < 0, std::fabs(contracts), true);
    ASSERT_EQ(venue.state().position, 0);
    next_pass();
    const LiveState s = *run->live.get(id);
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(s.stop_algo_id);
    EXPECT_EQ(resting_stops(), 0u);
    EXPECT_TRUE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    ASSERT_FALSE(run->fills(id).empty());
    EXPECT_EQ(run->fills(id).back().kind, "external");
    EXPECT_DOUBLE_EQ(run->fills(id).back().price, 99);
    EXPECT_FALSE(run->fills(id).back().client);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
}

// The mirror's own stop fires: its close is booked as that stop's fill, told
// apart from others' fills, and the cycle ends.
TEST_P(MirrorVenueFills, TheMirrorsOwnStopFillIsBookedAsItsOwn) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    ASSERT_NO_FATAL_FAILURE(hold_base());
    ASSERT_EQ(resting_stops(), 1u);
    if (GetParam() == "bybit") {
        venue.fire_position_stop(false);
    } else {
        for (const auto& o : venue.state().orders)
            if (o.status == "open" && o.trigger > 0) venue.fire(o.id);
    }
    ASSERT_EQ(venue.state().position, 0);
    next_pass();
    EXPECT_EQ(run->live.get(id)->synced_qty, 0);
    EXPECT_TRUE(run->has_note(id, "liveStopFilled"));
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    const auto rows = run->fills(id);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().kind, "external");
    EXPECT_EQ(rows.back().client, own_stop_fill_client(id));
    EXPECT_NEAR(*cycle_fill_qty(run->env, id, rows.back().seq, true), 0, 1e-9);
}

// Another client on the account buys the mirror's size and sells it again,
// a take-profit of the user's own resting beside the mirror's stop; then a
// read of the positions lists none. None of it closed the mirror's position:
// its stop stays, nothing is booked, the cycle goes on, and the user's order
// is left as it is.
TEST_P(MirrorVenueFills, AnotherClientsRoundTripIsNotTheMirrorsClose) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    ASSERT_NO_FATAL_FAILURE(hold_base());
    const double base = held();
    const double contracts = venue.state().position;
    venue.with([&](fakes::VenueState& st) {
        fakes::VenueOrder tp;
        tp.id = "7000001";
        tp.client_id = "web7000001";
        tp.qty = contracts;
        tp.trigger = 150;
        tp.take_profit = true;
        tp.reduce_only = true;
        st.orders.push_back(tp);
    });
    venue.user_order(true, contracts);
    venue.user_order(false, contracts, true);
    ASSERT_NEAR(held(), base, 1e-12);
    venue.with([](fakes::VenueState& st) { st.hide_positions = 1; });
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        next_pass();
        expect_kept(base);
        bool theirs_open = false;
        for (const auto& o : venue.state().orders)
            if (o.id == "7000001") theirs_open = o.status == "open";
        EXPECT_TRUE(theirs_open);
    }
}

// The user closes part of the mirror's position by hand: the mirror halts,
// books that part at the user's price and keeps the rest protected through
// reads of the positions that list none.
TEST_P(MirrorVenueFills, APartialCloseByTheUserIsBookedAndTheRestKeepsItsStop) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    venue.btc_contract();  // a part of it is whole contracts on Gate too
    ASSERT_NO_FATAL_FAILURE(hold_base());
    const double base = held();
    const double contracts = venue.state().position;
    venue.with([](fakes::VenueState& st) { st.price = 100.3; });
    venue.user_order(
        false, std::round(contracts * 0.4 / venue.state().amount_step) * venue.state().amount_step,
        true);
    const double rest = held();
    ASSERT_LT(rest, base);
    ASSERT_GT(rest, 0);
    next_pass();
    next_pass();
    LiveState s = *run->live.get(id);
    EXPECT_EQ(s.halted, "liveMismatch");
    EXPECT_NEAR(s.synced_qty, rest, 1e-9);
    ASSERT_FALSE(run->fills(id).empty());
    EXPECT_EQ(run->fills(id).back().kind, "external");
    EXPECT_NEAR(run->fills(id).back().qty, rest - base, 1e-9);
    EXPECT_DOUBLE_EQ(run->fills(id).back().price, 100.3);
    EXPECT_NEAR(run->fill_sum(id), rest, 1e-9);
    venue.with([](fakes::VenueState& st) { st.hide_positions = 2; });
    for (int p = 0; p <= 2; ++p) {
        SCOPED_TRACE(p);
        next_pass();
        s = *run->live.get(id);
        EXPECT_TRUE(s.stop_algo_id);
        EXPECT_EQ(resting_stops(), 1u);
        EXPECT_NEAR(s.synced_qty, rest, 1e-9);
        EXPECT_NEAR(run->fill_sum(id), rest, 1e-9);
    }
    EXPECT_NEAR(held(), rest, 1e-12);
}

// Between two passes the user closes the mirror's position by hand and opens
// the same size again, and the venue's stop goes with the flat moment: the
// mirror books its close at the user's price and leaves the user's position
// alone, with no stop or safety order of its own on it.
TEST_P(MirrorVenueFills, APositionTheUserClosedAndOpenedAgainIsNotTheMirrors) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
    ASSERT_NO_FATAL_FAILURE(hold_base());
    const double base = held();
    const double contracts = venue.state().position;
    venue.user_order(false, contracts, true);
    venue.with([&](fakes::VenueState& st) {
        st.position_stop.clear();
        for (auto& o : st.orders)
            if (o.status == "open" && o.trigger > 0) o.status = "canceled";
        st.price = 100.2;
    });
    venue.user_order(true, contracts);
    const size_t orders = venue.state().orders.size();
    next_pass();
    const LiveState s = *run->live.get(id);
    EXPECT_EQ(s.synced_qty, 0);
    EXPECT_FALSE(s.stop_algo_id);
    ASSERT_FALSE(run->fills(id).empty());
    EXPECT_EQ(run->fills(id).back().kind, "external");
    EXPECT_DOUBLE_EQ(run->fills(id).back().price, 100);
    EXPECT_NEAR(run->fill_sum(id), 0, 1e-9);
    EXPECT_TRUE(run->has_note(id, "liveClosedOnExchange"));
    EXPECT_FALSE(run->run.manager.has_open_cycle(id));
    for (int minute = 8; minute <= 10; ++minute) {
        SCOPED_TRACE(minute);
        pass(minute);
        EXPECT_NEAR(held(), base, 1e-12);
        EXPECT_EQ(venue.state().orders.size(), orders);
        EXPECT_EQ(resting_stops(), 0u);
        EXPECT_EQ(run->live.get(id)->synced_qty, 0);
    }
    EXPECT_TRUE(run->has_note(id, "liveMismatch"));
}

// Between the mirror's look at the account and its read after its safety
// order, the user trades `share` of the base by hand (a buy when above 0):
// the mirror books its own order's fill alone, halts on the difference, and
// books a sell of the user's from the user's fill as not its own; the rest
// stays protected and nothing more is traded.
class MirrorVenueHandTrade : public MirrorVenueFills {
  protected:
    void hand_trade_during_the_safety_order(double share) {
        if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: the mirror opens nothing";
        venue.btc_contract();  // the user's part is whole contracts on Gate too
        ASSERT_NO_FATAL_FAILURE(hold_base());
        const double base = held();
        const size_t before = venue.state().orders.size();
        venue.fault_next(OrderPath::Entry, share > 0 ? ReplyFault::opened_first(share)
                                                     : ReplyFault::closed_part(-share));
        pass(8);  // the safety order at 99
        // The user's order: a market order without a client id.
        double users = 0;
        const auto st = venue.state();
        for (size_t i = before; i < st.orders.size(); ++i)
            if (st.orders[i].client_id.empty() && st.orders[i].trigger <= 0)
                users += (st.orders[i].buy ? 1 : -1) * st.orders[i].filled * st.contract_size;
        ASSERT_NEAR(users, base * share, base * 0.01);
        const double after = held();
        const double safety = after - base - users;
        ASSERT_GT(safety, base * 0.5);
        const double own = base + safety + std::min(users, 0.0);
        EXPECT_EQ(run->live.get(id)->halted, "liveMismatch");
        const size_t orders = venue.state().orders.size();
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            next_pass();
            EXPECT_NEAR(run->live.get(id)->synced_qty, own, 1e-9);
            EXPECT_NEAR(run->fill_sum(id), own, 1e-9);
            EXPECT_EQ(venue.state().orders.size(), orders);
            EXPECT_NEAR(held(), after, 1e-12);
            EXPECT_EQ(resting_stops(), 1u);
        }
        double opened = 0;
        for (const auto& row : run->fills(id)) {
            if (row.kind == "open") {
                opened += row.qty;
                continue;
            }
            EXPECT_EQ(row.kind, "external");
            EXPECT_NEAR(row.qty, users, 1e-9);
            EXPECT_DOUBLE_EQ(row.price, 99);
        }
        EXPECT_NEAR(opened, base + safety, 1e-9);
    }
};

TEST_P(MirrorVenueHandTrade, TheUsersBuyIsNotTakenAsTheMirrors) {
    hand_trade_during_the_safety_order(0.5);
}

TEST_P(MirrorVenueHandTrade, TheUsersSellIsBookedAsNotTheMirrors) {
    hand_trade_during_the_safety_order(-0.4);
}

INSTANTIATE_TEST_SUITE_P(Venues, MirrorVenueHandTrade,
                         ::testing::Values("bybit", "okx", "bitget", "gate", "bingx", "woo",
                                           "deribit"),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Venues, MirrorVenueFills,
                         ::testing::Values("bybit", "okx", "bitget", "gate", "bingx", "woo",
                                           "deribit"),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Venues, MirrorVenueSync,
                         ::testing::Values("bybit", "okx", "bitget", "gate", "bingx", "woo",
                                           "deribit"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorlo::bot::strategy_live
