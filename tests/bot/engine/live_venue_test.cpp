// Live orders on the seven unified-client venues, against their local fakes,
// whose answers are lost after the venue carried the order out (the
// connection closes without an answer, or the answer comes after the
// client's time-out): the outcome is looked up, never taken for an order
// that did not go out, and nothing is sent twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "bot/engine/book.h"
#include "bot/engine/breakeven_move.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "bot/engine/reconcile_pass.h"
#include "bot/engine/resolver.h"
#include "bot/engine/user_entry.h"
#include "desk_fixture.h"
#include "engine_fixture.h"
#include "engine_test_util.h"
#include "exchange/manager.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/ticket_store.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venue_api.h"
#include "fakes/temp_dir.h"
#include "platform/http.h"
#include "platform/runtime.h"
#include "store/store.h"

namespace vorlo::bot::engine {
namespace {

using namespace std::chrono_literals;
using fakes::OrderPath;
using fakes::ReplyFault;

// Waits as the app would; a request held by the fake lands once `after` waits
// have passed.
struct LandsAfter final : Sleeper {
    fakes::FakeVenueApi& fake;
    fakes::FakeClock& clock;
    int after;
    int waits = 0;
    // Time waited before a reduce-only close of the venue filled.
    int64_t before_close_ms = 0;
    LandsAfter(fakes::FakeVenueApi& f, fakes::FakeClock& c, int a) : fake(f), clock(c), after(a) {}
    void sleep_ms(int64_t ms) override {
        if (++waits > after) fake.wait_late_executions();
        bool closed = false;
        for (const auto& o : fake.state().orders)
            closed = closed || (o.reduce_only && o.filled > 0);
        if (!closed) before_close_ms += ms;
        clock.sleep_ms(ms);
    }
};

class VenueLiveTest : public ::testing::TestWithParam<std::string> {
  protected:
    VenueLiveTest() {
        setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
        desk.venues = {GetParam()};
        desk.passphrase = "pass-1";
        config.exchange_id = GetParam();
        config.capital = 100;
        config.leverage = 5;
        config.live = true;
        config.mode = model::TradeMode::Live;
        fake.btc_contract();
    }
    ~VenueLiveTest() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }

    exchange::UnifiedOptions venue_options() {
        exchange::UnifiedOptions o;
        o.transport = &http;
        o.host_bases = fake.hosts();
        o.sleeper = &clock;
        return o;
    }
    exchange::ExchangeOptions options() {
        exchange::ExchangeOptions o;
        o.venues = &unified;
        o.transport = &http;
        o.sleeper = &clock;
        return o;
    }
    Credential cred() { return *desk.credential(GetParam()); }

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
        desk.reset();
        desk.venues = {GetParam()};
        desk.passphrase = "pass-1";
    }
    signal::Signal signal(const std::string& id) {
        auto s = testing::long_signal(65'000, 64'000, 67'000);
        s.id = id;
        return s;
    }
    // A long of 0.01 BTC at 65,000 held on the venue, as a fill of its own.
    OrderFill hold(const std::string& client_id) {
        (void)exchange.set_isolated(cred(), "BTCUSDT");  // Bitget orders name it
        auto f = exchange.open_market(cred(), "BTCUSDT", true, 0.01, client_id);
        EXPECT_TRUE(f.ok()) << binance::describe(f.error());
        return f.ok() ? *f : OrderFill{};
    }
    // The book's live long of `fill`, opened now.
    model::OpenPosition live_long(const signal::Signal& sig, const OrderFill& fill) {
        model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.bot_kind = config.kind;
        p.exchange_id = GetParam();
        p.live = true;
        p.qty = fill.executedQty;
        p.entry_order_id = fill.orderId;
        p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
        return p;
    }
    std::vector<fakes::VenueOrder> orders(bool triggers) {
        std::vector<fakes::VenueOrder> out;
        for (const auto& o : fake.state().orders)
            if ((o.trigger > 0) == triggers) out.push_back(o);
        return out;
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
        return out;
    }

    // Take-profits resting for the long: trigger orders above the price, or
    // the position's own take-profit on Bybit.
    std::vector<double> resting_targets() {
        std::vector<double> out;
        const auto st = fake.state();
        if (!st.position_take.empty()) out.push_back(std::stod(st.position_take));
        for (const auto& o : st.orders)
            if (o.status == "open" && o.trigger > 0 && o.trigger > st.price)
                out.push_back(o.trigger);
        return out;
    }

    // The live long of the signal's fill as the book keeps it, two minutes old.
    model::OpenPosition booked(const signal::Signal& sig, const OrderFill& fill,
                               const Protection& protection) {
        model::OpenPosition p = live_long(sig, fill);
        p.stop_algo_id = protection.stop_id;
        p.tp_algo_id = protection.target_id;
        p.opened_at -= 120'000;
        return p;
    }

    // Orders of the user's own resting on the symbol, beside the system's:
    // reduce-only, closing the long, each under its client id.
    std::vector<std::string> add_users_stops(const std::vector<std::string>& client_ids,
                                             double trigger) {
        std::vector<std::string> ids;
        fake.with([&](fakes::VenueState& st) {
            for (const auto& cid : client_ids) {
                fakes::VenueOrder users;
                users.id = std::to_string(st.next_id++);
                users.client_id = cid;
                users.qty = st.position;
                users.trigger = trigger;
                users.reduce_only = true;
                st.orders.push_back(users);
                ids.push_back(users.id);
                trigger -= 500;
            }
        });
        return ids;
    }
    // The venue's orders of those ids that still rest, with their client
    // ids and amounts as they were.
    std::vector<std::pair<std::string, double>> open_of(const std::vector<std::string>& ids) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& o : fake.state().orders)
            if (o.status == "open" && std::find(ids.begin(), ids.end(), o.id) != ids.end())
                out.emplace_back(o.client_id, o.qty);
        return out;
    }

    // A data folder of the app: its store and in-flight journal.
    struct Folder {
        explicit Folder(const Clock& clock) : store(clock) {}
        fakes::TempDir dir;
        DataDir data_dir{Result<std::filesystem::path>(dir.path())};
        store::StoreManager store;
        // The journal's record of a live long entry of the signal, sent now;
        // its client id.
        std::string journal_entry(const signal::Signal& sig, model::BotKind kind,
                                  const std::string& venue) {
            model::OpenPosition planned = testing::paper_long(65'000, 64'000, 67'000);
            planned.signal_id = sig.id;
            planned.bot_kind = kind;
            planned.exchange_id = venue;
            planned.notional_usdt = 650;
            // Under the part the folder's runs key their ids with.
            exchange::OwnTickets tickets;
            (void)exchange::keep_part_in_store(tickets, store, data_dir);
            const std::string client_id = binance::entry_client_id(sig.id, tickets.part());
            EXPECT_TRUE(inflight_file::store(dir.path(),
                                             {InflightEntry::make(planned, client_id, std::nullopt,
                                                                  wall_ms(system_clock()))})
                            .ok());
            return client_id;
        }
    };
    // One run of the app on a folder: a venue pool and a manager of its own,
    // which keep the tickets they make in the folder's store.
    struct AppRun {
        AppRun(VenueLiveTest& t, Folder& folder)
            : test(t), folder(folder), venues(t.venue_options()), exchange([&] {
                  exchange::ExchangeOptions o = t.options();
                  o.venues = &venues;
                  return o;
              }()) {
            exchange::keep_tickets_in_store(exchange.tickets(), folder.store, folder.data_dir);
        }
        // The in-flight resolver's pass.
        void resolve() {
            InflightJournal journal{folder.data_dir};
            PositionBook book{test.desk, folder.store, folder.data_dir, test.clock};
            ResolverEnv resolver{journal, env, test.desk, book};
            resolve_records(resolver);
        }
        // Closes the position; nothing of the app's is left on the symbol
        // then, and the next entry there opens (and is closed again).
        void close_and_enter_again(const model::OpenPosition& p, const std::string& next_id) {
            auto closed = close_live(env, p, "manual", 65'000);
            ASSERT_TRUE(closed.ok()) << closed.error();
            std::erase_if(test.desk.book,
                          [&](const auto& q) { return q.signal_id == p.signal_id; });
            auto left = exchange.open_order_count(test.cred(), "BTCUSDT");
            ASSERT_TRUE(left.ok()) << binance::describe(left.error());
            EXPECT_EQ(*left, 0u);
            auto next = open_live_with(
                env,
                LiveEntry{test.config, test.signal(next_id), 65'000, 700, 5, std::nullopt, {}});
            ASSERT_TRUE(next.ok()) << next.error().code;
            auto again =
                close_live(env, test.live_long(test.signal(next_id), next->fill), "manual", 65'000);
            ASSERT_TRUE(again.ok()) << again.error();
        }
        VenueLiveTest& test;
        Folder& folder;
        exchange::Unified venues;
        exchange::ExchangeManager exchange;
        Leftovers leftovers;
        LiveEnv env{exchange, test.desk, test.clock, system_clock(), leftovers};
    };

    fakes::FakeClock clock;
    fakes::FakeVenueApi fake{GetParam(), testing::kKey, testing::kSecret, "pass-1"};
    http::Client http{http::ClientOptions{.total_timeout = 500ms}};
    exchange::Unified unified{venue_options()};
    exchange::ExchangeManager exchange{options()};
    testing::Desk desk;
    Leftovers leftovers;
    LiveEnv env{exchange, desk, clock, system_clock(), leftovers};
    BotConfig config = BotConfig::new_default(model::BotKind::TradingView, "binance");
    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    PositionBook book{desk, store, data_dir, clock};
    InflightJournal journal{data_dir};
    ReconcileEnv renv{journal, env, desk, book};
};

// The user's orders whose client ids look like the system's (its prefixes
// with other letters behind, a leading zero, a copy "r0", Gate's "t-" on a
// venue that adds none, a mirror's owner with the old short form behind it)
// are neither kept nor cancelled as the system's, nor resized after a fill,
// nor swept when the symbol is flat.
TEST_P(VenueLiveTest, TheUsersOrdersWithIdsLikeOursAreLeftAlone) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    if (GetParam() == "woo") GTEST_SKIP() << "client ids are numbers there";
    const bool gate = GetParam() == "gate";
    std::vector<std::string> users_ids;
    for (const std::string id : {"op0017672256000000", "op17672256000000r0", "opIwDqzTdowWN1Xz",
                                 "psWlzKqhFXGgRrz7fd89K92"})
        users_ids.push_back(gate ? "t-" + id : id);
    if (!gate) users_ids.push_back("t-op17672256000000");
    (void)hold("oealike1");
    const auto users = add_users_stops(users_ids, 64'000);
    const auto users_before = open_of(users);

    auto kept = exchange.keep_own_protective(cred(), "BTCUSDT", true, false, 64'000, 0.1);
    ASSERT_TRUE(kept.ok()) << binance::describe(kept.error());
    EXPECT_EQ(kept->id, std::nullopt);
    EXPECT_EQ(kept->cancelled, 0u);
    EXPECT_EQ(open_of(users), users_before);
    // A fill that changes the position: the venues whose stops carry an
    // amount resize their own, never these.
    (void)exchange.open_market(cred(), "BTCUSDT", true, 0.01, "oealike2");
    EXPECT_EQ(open_of(users), users_before);

    fake.with([](fakes::VenueState& st) { st.position = 0; });
    EXPECT_TRUE(exchange.cancel_own_orders(cred(), "BTCUSDT").ok());
    EXPECT_EQ(open_of(users), users_before);
}

// Orders in the app's very shape that this install never made: another
// install's on the same account (its signal bots' stop, a copy of it and its
// take-profit, its mirror's stop under the name of this install's mirror, as
// a copied data folder gives it; keyed with its own part, and unkeyed as an
// earlier version wrote them) and the user's in the earlier decimal form
// ("op" and 14 digits ending in 0 or 1). None is taken for the app's: not
// when the app puts its own stop back, nor at a fill that changes the
// position, the close, the sweep of the flat symbol, or the mirror's cancel.
TEST_P(VenueLiveTest, AnotherInstallsOrdersAndTheEarlierDecimalShapeAreLeftAlone) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    const auto& row = *exchange::caps::caps(GetParam());
    const std::string mirror = exchange::mirror_owner("sb_abcdefghijkl");
    // Made by the other install's clock, a moment before this one's first.
    const int64_t theirs = (system_clock().now_ms() - 5'000) * 10;
    auto as_held = [&](const std::string& id) {
        return exchange::caps::client_id_for(row.client_id_style, id);
    };
    const exchange::OwnTickets other;
    std::vector<std::string> stops = {as_held("op20270102150210"), as_held("op20270102150210r1")};
    std::vector<std::string> targets = {as_held("op20270102150211")};
    for (const exchange::IdPart part : {other.part(), exchange::kNoPart}) {
        stops.push_back(exchange::generic::protective_client_id(row, theirs, 0, "op", part));
        stops.push_back(exchange::generic::protective_client_id(row, theirs + 20, 2, "op", part));
        stops.push_back(exchange::generic::protective_client_id(row, theirs + 30, 0, mirror, part));
        targets.push_back(exchange::generic::protective_client_id(row, theirs + 11, 0, "op", part));
    }

    const auto sig = signal("others1");
    const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    auto users = add_users_stops(stops, 64'000);
    for (const auto& id : add_users_stops(targets, 68'000)) users.push_back(id);
    const auto before = open_of(users);
    auto protection =
        protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1, ProtectStart::KeepResting);
    ASSERT_TRUE(protection.ok()) << protection.error();
    ASSERT_TRUE(protection->stop_id);
    EXPECT_EQ(open_of(users), before);
    const model::OpenPosition p = booked(sig, fill, *protection);
    ASSERT_TRUE(book.open_position(p));

    // The app's own stop goes missing and is put back beside theirs.
    fake.with([&](fakes::VenueState& st) {
        for (auto& o : st.orders)
            if (o.status == "open" && o.trigger == 64'000 &&
                std::find(users.begin(), users.end(), o.id) == users.end())
                o.status = "canceled";
    });
    desk.skips.clear();
    reconcile_venue(renv, GetParam(), desk.book);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    const auto rest = resting_stops();
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 64'000.0), 2);
    EXPECT_EQ(open_of(users), before);
    // Fills that change the position and change it back.
    (void)exchange.open_market(cred(), "BTCUSDT", true, 0.01, "oeothers2");
    EXPECT_EQ(open_of(users), before);
    ASSERT_TRUE(exchange.reduce_market(cred(), "BTCUSDT", true, 0.01).ok());
    EXPECT_EQ(open_of(users), before);

    ASSERT_EQ(desk.book.size(), 1u);
    auto closed = close_live(env, desk.book[0], "manual", 65'000);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_DOUBLE_EQ(fake.state().position, 0);
    EXPECT_EQ(open_of(users), before);
    desk.book.clear();
    reconcile_venue(renv, GetParam(), {});
    EXPECT_TRUE(exchange.cancel_own_orders(cred(), "BTCUSDT", {}, false, mirror).ok());
    EXPECT_EQ(open_of(users), before);
    // Theirs are all that rests.
    size_t open = 0;
    for (const auto& o : orders(true)) open += o.status == "open" ? 1 : 0;
    EXPECT_EQ(open, users.size());
}

// A position no book position holds, opened by an entry in the shape of
// the system's own ids ("oe" and 32 hex digits): another install's on the
// same account is only reported; this install's own, sent here and lost by
// the book, is closed, also by the run after a restart, which knows it from
// the store.
TEST_P(VenueLiveTest, AnotherInstallsEntryIsReportedOnlyOurOwnLostOneClosed) {
    exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir);
    const struct {
        const char* name;
        std::string client_id;
        bool other_install;
        bool restart;
        std::vector<std::string> notes;
        double left;
    } cases[] = {
        {"another install's",
         "oe" + std::string(32, 'a'),
         true,
         false,
         {"untrackedExchangePosition"},
         0.01},
        {"our own", "oe" + std::string(32, 'b'), false, false, {"liveOwnEntryFlattened"}, 0},
        {"our own, after a restart",
         "oe" + std::string(32, 'c'),
         false,
         true,
         {"liveOwnEntryFlattened"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The other install: the same keys on a computer of its own.
        exchange::Unified other_venues{venue_options()};
        exchange::ExchangeOptions o = options();
        o.venues = &other_venues;
        exchange::ExchangeManager other(o);
        auto& sender = c.other_install ? other : exchange;
        (void)sender.set_isolated(cred(), "BTCUSDT");
        auto fill = sender.open_market(cred(), "BTCUSDT", true, 0.01, c.client_id);
        ASSERT_TRUE(fill.ok()) << binance::describe(fill.error());
        if (c.restart) {
            exchange::Unified later_venues{venue_options()};
            o.venues = &later_venues;
            exchange::ExchangeManager later(o);
            exchange::keep_tickets_in_store(later.tickets(), store, data_dir);
            LiveEnv later_env{later, desk, clock, system_clock(), leftovers};
            ReconcileEnv later_renv{journal, later_env, desk, book};
            reconcile_venue(later_renv, GetParam(), {});
        } else {
            reconcile_venue(renv, GetParam(), {});
        }
        EXPECT_EQ(desk.skips, c.notes);
        EXPECT_NEAR(fake.state().position * fake.state().contract_size, c.left, 1e-9);
    }
}

// A stop an earlier version of this install placed, in the decimal form,
// under a ticket its position keeps: still the app's, resized at a fill
// where stops carry an amount, and swept once the symbol is flat.
TEST_P(VenueLiveTest, AnEarlierVersionsStopOfThisInstallIsStillItsOwn) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    if (GetParam() == "woo") GTEST_SKIP() << "client ids are numbers there";
    const auto& row = *exchange::caps::caps(GetParam());
    const int64_t ticket = (system_clock().now_ms() - 60'000) * 10;
    // As the app's positions tell it the tickets they keep.
    exchange.tickets().add_source([ticket] {
        return std::vector<exchange::MadeTicket>{{"op", ticket}};
    });
    (void)hold("oeearlier1");
    (void)add_users_stops({exchange::caps::client_id_for(
                              row.client_id_style, exchange::decimal_client_id(ticket, 0, "op"))},
                          64'000);
    (void)exchange.open_market(cred(), "BTCUSDT", true, 0.01, "oeearlier2");
    std::vector<fakes::VenueOrder> open;
    for (const auto& o : orders(true))
        if (o.status == "open") open.push_back(o);
    ASSERT_EQ(open.size(), 1u);
    const bool full_size = row.stop_style == exchange::caps::StopStyle::ReduceOnlyFullSize;
    EXPECT_EQ(open[0].qty * fake.state().contract_size, full_size ? 0.02 : 0.01);
    EXPECT_EQ(exchange::generic::named_copy(row, open[0].client_id, ticket, "op",
                                            exchange.tickets().parts()),
              full_size ? 1u : 0u);
    fake.with([](fakes::VenueState& st) { st.position = 0; });
    EXPECT_TRUE(exchange.cancel_own_orders(cred(), "BTCUSDT").ok());
    for (const auto& o : orders(true)) EXPECT_NE(o.status, "open") << o.client_id;
}

TEST_P(VenueLiveTest, LostEntryAnswerIsLookedUpAndTheFillProtected) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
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
        const auto sig = signal("entry" + std::to_string(++n));
        fake.fault_next(OrderPath::Entry, c.fault);
        auto r = open_live_with(env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
        ASSERT_TRUE(r.ok()) << r.error().code;
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_NEAR(r->fill.executedQty, fake.state().position * fake.state().contract_size, 1e-9);
        EXPECT_GT(r->fill.executedQty, 0);
        EXPECT_TRUE(r->protection.stop_id);
        EXPECT_EQ(orders(false).size(), 1u);  // the entry went out once
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
    }
}

// The entry's answer is lost as a position shows on its side, whose stop the
// venue then refuses each time: before it is closed for want of a stop, the
// entry's own order tells whose it is. Filled, it is the entry's and closed;
// ended unfilled (the position the user's own, opened by hand), it is left as
// it stands and reported as not the system's; not readable, nothing is
// closed or sent, it is noted bare and the outcome stays unknown.
TEST_P(VenueLiveTest, AStoplessPositionOfALostEntryIsClosedOnlyOnceShownTheEntrys) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
    enum class Look { Filled, Unfilled, Unreadable };
    const struct {
        const char* name;
        Look look;
        const char* code;
        bool unknown;
        bool left;  // the position still held
        std::vector<std::string> skips;
    } cases[] = {
        {"the entry's", Look::Filled, "liveProtectiveStopFailed", false, false, {}},
        {"the user's",
         Look::Unfilled,
         "liveOrderFailed",
         true,
         true,
         {"untrackedExchangePosition", "liveOrderFailed"}},
        {"not known", Look::Unreadable, "liveOrderUnconfirmed", true, true, {"liveUnprotected"}},
    };
    constexpr int kStops = 3;  // every placement of the stop is refused
    // Once every stop was refused, the entry's order is looked up: as the
    // case has it then.
    struct AfterTheStops final : Sleeper {
        fakes::FakeVenueApi& fake;
        fakes::FakeClock& clock;
        Look look = Look::Filled;
        int played = 0;
        bool done = false;
        AfterTheStops(fakes::FakeVenueApi& f, fakes::FakeClock& c) : fake(f), clock(c) {}
        void sleep_ms(int64_t ms) override {
            if (!done && fake.faults_played() == played) {
                done = true;
                fake.with([&](fakes::VenueState& st) {
                    if (look == Look::Unreadable) st.order_reads_down = true;
                    if (look != Look::Unfilled) return;
                    // The entry expired unfilled; what is held was the user's.
                    for (auto& o : st.orders) {
                        if (o.trigger > 0 || o.reduce_only) continue;
                        std::erase_if(st.trades, [&](const auto& t) { return t.order_id == o.id; });
                        o.status = "canceled";
                        o.filled = 0;
                        o.avg = 0;
                    }
                });
            }
            clock.sleep_ms(ms);
        }
    } sleeper{fake, clock};
    LiveEnv looked_env{exchange, desk, sleeper, system_clock(), leftovers};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fake.fault_next(OrderPath::Entry, ReplyFault::dropped());
        for (int k = 0; k < kStops; ++k) fake.fault_next(OrderPath::Stop, ReplyFault::refused(503));
        sleeper.look = c.look;
        sleeper.played = fake.faults_played() + 1 + kStops;
        sleeper.done = false;
        const auto sig = signal("stopless" + std::to_string(++n));
        auto r =
            open_live_with(looked_env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
        const auto st = fake.state();
        fake.with([](fakes::VenueState& s) { s.order_reads_down = false; });
        ASSERT_TRUE(sleeper.done) << "the stops were not all refused";
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().unknown_outcome, c.unknown);
        EXPECT_EQ(desk.skips, c.skips);
        EXPECT_EQ(st.position != 0, c.left);
        size_t entries = 0, closes = 0;
        for (const auto& o : st.orders) {
            if (o.trigger > 0) continue;
            (o.reduce_only ? closes : entries) += 1;
        }
        EXPECT_EQ(entries, 1u);  // the entry went out once
        EXPECT_EQ(closes > 0, !c.left);
        EXPECT_TRUE(resting_stops().empty());
        EXPECT_TRUE(resting_targets().empty());
    }
}

// Before an entry only what the venue's own read of the symbol does not show
// in force is set: Bitget's account of the symbol shows its margin mode and
// leverage, Bybit's position list its leverage (a unified account's margin
// mode is the account's, which it does not show); a change by hand on the
// venue's page is seen at the next entry. Elsewhere both go out as before.
TEST_P(VenueLiveTest, OnlyWhatTheVenuesReadDoesNotShowInForceIsSetBeforeAnEntry) {
    struct Sets {
        const char* margin_path;  // "" where the venue sets no margin mode
        const char* leverage_path;
        std::vector<size_t> margin, leverage;  // sent in each round
    };
    const std::map<std::string, Sets> venues = {
        {"bybit",
         {"/v5/account/set-margin-mode", "/v5/position/set-leverage", {1, 1, 1, 1}, {1, 0, 1, 0}}},
        {"bitget",
         {"/mix/account/set-margin-mode", "/mix/account/set-leverage", {1, 0, 0, 1}, {1, 0, 1, 1}}},
        {"okx", {"", "/account/set-leverage", {0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"gate", {"", "/positions/BTC_USDT/leverage", {0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"bingx",
         {"/swap/v2/trade/marginType", "/swap/v2/trade/leverage", {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"woo", {"", "/v3/futures/leverage", {0, 0, 0, 0}, {1, 1, 1, 1}}},
    };
    const auto it = venues.find(GetParam());
    if (it == venues.end()) GTEST_SKIP() << "no isolated margin: no live entry";
    const Sets& sets = it->second;
    const std::function<void(fakes::VenueState&)> before[] = {
        [](fakes::VenueState&) {},  // cross at 1
        [](fakes::VenueState&) {},  // as the last entry left it
        [](fakes::VenueState& st) { st.leverage = 10; },
        [](fakes::VenueState& st) {
            st.margin_mode = "cross";
            st.leverage = 5;
        },
    };
    const auto sent = [&](const std::string& suffix) {
        size_t n = 0;
        for (const auto& r : fake.http().requests())
            n += r.method != "GET" && !suffix.empty() && r.path.ends_with(suffix);
        return n;
    };
    for (size_t round = 0; round < std::size(before); ++round) {
        SCOPED_TRACE(round);
        fake.with(before[round]);
        fake.http().clear_requests();
        const auto sig = signal("settings" + std::to_string(round));
        auto r = open_live_with(env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
        ASSERT_TRUE(r.ok()) << r.error().code;
        EXPECT_EQ(sent(sets.margin_path), sets.margin[round]);
        EXPECT_EQ(sent(sets.leverage_path), sets.leverage[round]);
        EXPECT_EQ(fake.state().leverage, 5);
        ASSERT_TRUE(close_live(env, live_long(sig, r->fill), "manual", 65'000).ok());
    }
}

// An entry carried out whose answer was lost, on a venue whose look-up by
// client id then misses it, so that only the symbol's history (read a page
// at a time, each page perhaps slow) tells which order it was: the position
// the account shows has its stop before any page of the history is asked
// for, and the search then settles the fill as the entry order's own.
TEST_P(VenueLiveTest, ALostEntryIsProtectedFromTheAccountBeforeItsHistoryIsRead) {
    const auto miss = [](Json body, int status) {
        fakes::ScriptedResponse r;
        r.status = status;
        r.body = body.dump();
        return r;
    };
    const std::map<
        std::string,
        std::pair<std::string, std::optional<std::pair<std::string, fakes::ScriptedResponse>>>>
        venues = {
            {"gate", {"/api/v4/futures/usdt/orders", std::nullopt}},
            {"bitget",
             {"/api/v2/mix/order/orders-history",
              std::pair{
                  std::string("/api/v2/mix/order/detail"),
                  miss(Json{{"code", "40768"}, {"msg", "Order does not exist"}, {"data", nullptr}},
                       400)}}},
            {"bingx",
             {"/openApi/swap/v2/trade/allOrders",
              std::pair{
                  std::string("/openApi/swap/v2/trade/order"),
                  miss(Json{{"code", 80016}, {"msg", "order not exist"}, {"data", Json::object()}},
                       200)}}},
            {"woo",
             {"/v3/trade/orders",
              std::pair{std::string("/v3/trade/order"),
                        miss(Json{{"success", false},
                                  {"code", -1006},
                                  {"message", "The data is not found in server."}},
                             400)}}},
        };
    const auto it = venues.find(GetParam());
    if (it == venues.end()) GTEST_SKIP() << "the order is looked up by its client id alone";
    const auto& [history, lookup] = it->second;
    // Gate finds an ended order by its text no longer.
    fake.with([](fakes::VenueState& st) { st.gate_text_finds_ms = 0; });
    std::mutex mu;
    std::optional<std::vector<double>> at_first_page;  // the stops resting then
    fake.http().watch("GET", history, [&](const fakes::RecordedRequest& req) {
        if (req.param("status") == "open" || req.param("status") == "INCOMPLETE") return;
        if (fake.state().position == 0) return;  // the checks' read, before the entry
        auto stops = resting_stops();
        std::lock_guard lk(mu);
        if (!at_first_page) at_first_page = std::move(stops);
    });
    if (lookup) {
        // Every look finds nothing by the client id.
        for (int n = 0; n < 4; ++n) fake.http().enqueue("GET", lookup->first, lookup->second);
    }
    fake.fault_next(OrderPath::Entry, ReplyFault::dropped());
    auto r = open_live_with(
        env, LiveEntry{config, signal("slowhistory"), 65'000, 700, 5, std::nullopt, {}});
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(orders(false).size(), 1u);  // the entry went out once
    std::lock_guard lk(mu);
    ASSERT_TRUE(at_first_page) << "the history was never read";
    EXPECT_EQ(*at_first_page, std::vector<double>{64'000});
    // Settled by the order found: its id, its own fill.
    EXPECT_NE(r->fill.orderId, 0);
    EXPECT_NEAR(r->fill.executedQty, fake.state().position * fake.state().contract_size, 1e-9);
    EXPECT_TRUE(r->protection.stop_id);
    EXPECT_TRUE(r->protection.target_id);
    EXPECT_TRUE(desk.skips.empty());
}

TEST_P(VenueLiveTest, LostProtectiveAnswerIsLookedUpNeverPlacedTwice) {
    const struct {
        const char* what;
        OrderPath path;
        ReplyFault fault;
    } cases[] = {
        {"stop, connection closed", OrderPath::Stop, ReplyFault::dropped()},
        {"stop, answer too late", OrderPath::Stop, ReplyFault::late(900ms)},
        {"take-profit, connection closed", OrderPath::TakeProfit, ReplyFault::dropped()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto sig = signal("protect" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        fake.fault_next(c.path, c.fault);
        auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_TRUE(r->stop_id);
        EXPECT_TRUE(r->target_id);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_TRUE(desk.skips.empty());
        EXPECT_NEAR(fake.state().position * fake.state().contract_size, 0.01, 1e-9);
    }
}

// A stop or take-profit the venue holds off for a moment (429), or fails
// without saying whether it went through (503), is placed again at once,
// the take-profit as the stop: none waits for the next reconcile.
TEST_P(VenueLiveTest, ProtectiveHeldOffForAMomentIsPlacedAgain) {
    const struct {
        const char* what;
        OrderPath path;
        ReplyFault fault;
    } cases[] = {
        {"stop, 429", OrderPath::Stop, ReplyFault::refused(429, "1")},
        {"take-profit, 429", OrderPath::TakeProfit, ReplyFault::refused(429, "1")},
        {"take-profit, 503", OrderPath::TakeProfit, ReplyFault::refused(503)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto sig = signal("heldoff" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        fake.fault_next(c.path, c.fault);
        auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_TRUE(r->stop_id);
        EXPECT_TRUE(r->target_id);
        EXPECT_TRUE(desk.skips.empty());
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
    }
}

// The placement is held past the client's time-out and carried out only
// after the first look for it found nothing: it is looked for until found,
// never placed a second time, and kept as the position's own; one that lands
// only after a replacement went out is cancelled once the replacement rests.
TEST_P(VenueLiveTest, ProtectiveCarriedOutAfterTheTimeOutIsFoundNotDoubled) {
    const struct {
        const char* what;
        OrderPath path;
        int lands_after;  // waits
    } cases[] = {
        {"stop", OrderPath::Stop, 1},
        {"take-profit", OrderPath::TakeProfit, 1},
        // Not found in time, it is placed again; landing then, it is cancelled.
        {"stop, after every look", OrderPath::Stop, kSettleLooks},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // WOO X's ids cannot be read back: which resting stop is whose is unknown.
        if (GetParam() == "woo" && c.lands_after == kSettleLooks) continue;
        reset();
        const auto sig = signal("late" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        LandsAfter sleeper{fake, clock, c.lands_after};
        LiveEnv late_env{exchange, desk, sleeper, system_clock(), leftovers};
        fake.fault_next(c.path, ReplyFault::late_execution(1500ms));
        auto r = protect_fill(late_env, {}, cred(), sig, fill, 65'000, 0.1);
        fake.wait_late_executions();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_TRUE(r->stop_id);
        EXPECT_TRUE(r->target_id);
        EXPECT_TRUE(desk.skips.empty());
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
    }
}

// A stop or take-profit whose answer is lost and that the venue carries out
// only as its re-send arrives (Bybit then answers the re-send "not
// modified"), or a WOO X take-profit listed by its child order, which
// carries no client id: each rests once and is the position's own, and
// once the position is closed nothing of the app's is left on the symbol.
TEST_P(VenueLiveTest, AProtectiveCarriedOutAsItsResendArrivesRestsOnce) {
    const struct {
        const char* what;
        std::optional<OrderPath> lands_with_resend;
        bool listed_by_child;  // WOO X's own listing
    } cases[] = {
        {"stop", OrderPath::Stop, false},
        {"take-profit", OrderPath::TakeProfit, false},
        {"take-profit listed by its child", std::nullopt, true},
        {"take-profit listed by its child, carried out late", OrderPath::TakeProfit, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listed_by_child && GetParam() != "woo") continue;
        reset();
        const auto sig = signal("resend" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        fake.with([&](fakes::VenueState& st) { st.woo_lists_children = c.listed_by_child; });
        if (c.lands_with_resend)
            fake.fault_next(*c.lands_with_resend, ReplyFault::lands_with_next());
        auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->stop_id);
        EXPECT_TRUE(r->target_id);
        EXPECT_TRUE(desk.skips.empty()) << desk.skips.front();
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});

        model::OpenPosition p = live_long(sig, fill);
        p.stop_algo_id = r->stop_id;
        p.tp_algo_id = r->target_id;
        auto closed = close_live(env, p, "manual", 65'000);
        ASSERT_TRUE(closed.ok()) << closed.error();
        EXPECT_TRUE(resting_stops().empty());
        EXPECT_TRUE(resting_targets().empty());
        auto left = exchange.open_order_count(cred(), "BTCUSDT");
        ASSERT_TRUE(left.ok()) << binance::describe(left.error());
        EXPECT_EQ(*left, 0u);
    }
}

// The app's own stop went missing (cancelled by hand; on Bybit the level
// dropped from the position) while the user's reduce-only stops rest beside
// it, one without a client id, one with a number, one with a name of the
// user's: the reconcile puts its own stop back, also when the venue holds
// the placing off for a moment (429) or fails it without saying whether it
// went through (503: looked up first). It touches none of the user's stops
// and never closes the position for it, and a cancel of the gone stop, the
// signal bots' or a mirror's, takes none of them either.
TEST_P(VenueLiveTest, AMissingOwnStopBesideTheUsersStopsIsPutBack) {
    const bool bybit = GetParam() == "bybit";
    // WOO X holds client ids as numbers, the user's too.
    const std::vector<std::string> users_ids = GetParam() == "woo"
                                                   ? std::vector<std::string>{"", "4242"}
                                                   : std::vector<std::string>{"", "4242", "mystop"};
    const struct {
        const char* what;
        std::optional<ReplyFault> fault;
    } cases[] = {
        {"placed at once", std::nullopt},
        {"rate-limited once", ReplyFault::refused(429, "1")},
        {"failed once, outcome unknown", ReplyFault::refused(503)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto sig = signal("users" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        auto protection = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_TRUE(protection.ok()) << protection.error();
        ASSERT_TRUE(protection->stop_id);
        model::OpenPosition p = live_long(sig, fill);
        p.stop_algo_id = protection->stop_id;
        p.tp_algo_id = protection->target_id;
        p.opened_at -= 120'000;
        ASSERT_TRUE(book.open_position(p));

        // On Bybit the stop is a level of the position: no order beside it.
        const auto users = bybit ? std::vector<std::string>{} : add_users_stops(users_ids, 63'000);
        const auto users_before = open_of(users);
        fake.with([](fakes::VenueState& st) {
            st.position_stop.clear();
            for (auto& o : st.orders)
                if (o.status == "open" && o.trigger == 64'000) o.status = "canceled";
        });
        desk.skips.clear();
        if (c.fault) fake.fault_next(OrderPath::Stop, *c.fault);

        reconcile_venue(renv, GetParam(), desk.book);
        EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
        ASSERT_EQ(desk.book.size(), 1u);
        ASSERT_TRUE(desk.book[0].stop_algo_id);
        EXPECT_NE(*desk.book[0].stop_algo_id, *p.stop_algo_id);
        EXPECT_NEAR(fake.state().position * fake.state().contract_size, 0.01, 1e-9);
        const auto stops = resting_stops();
        EXPECT_EQ(std::count(stops.begin(), stops.end(), 64'000.0), 1);
        EXPECT_EQ(open_of(users), users_before);

        if (bybit) continue;  // a cancel there takes the level that is back
        EXPECT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
        EXPECT_TRUE(exchange
                        .cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id,
                                     exchange::mirror_owner("sb_abcdefghijkl"))
                        .ok());
        EXPECT_EQ(open_of(users), users_before);
    }
}

// A long moved to breakeven, the user's stops beside the app's: the app's
// stop at the entry is read as the stop its id names, not as a take-profit
// by its price, so the move is made once, tick after tick: one stop of the
// app's at the entry, the old one gone, the position at the new level.
TEST_P(VenueLiveTest, ALongMovedToBreakevenRestsOneStopAtTheEntry) {
    const auto sig = signal("breakeven1");
    const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    auto protection = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
    ASSERT_TRUE(protection.ok()) << protection.error();
    ASSERT_TRUE(protection->stop_id);
    std::vector<std::string> users;
    if (GetParam() != "bybit")  // the stop is a level of the position there
        users =
            add_users_stops(GetParam() == "woo" ? std::vector<std::string>{"", "4242"}
                                                : std::vector<std::string>{"", "4242", "mystop"},
                            63'000);
    const auto users_before = open_of(users);
    fake.with([](fakes::VenueState& st) { st.price = 66'000; });
    model::OpenPosition p = live_long(sig, fill);
    p.stop_algo_id = protection->stop_id;
    p.tp_algo_id = protection->target_id;
    p.breakeven_armed = true;
    desk.skips.clear();

    int moves = 0;
    for (int tick = 0; tick < 3; ++tick) moves += sync_breakeven(env, p) ? 1 : 0;
    EXPECT_EQ(moves, 1);
    EXPECT_TRUE(p.stop_at_breakeven);
    EXPECT_TRUE(desk.skips.empty()) << desk.skips.front();
    ASSERT_TRUE(p.stop_algo_id);
    auto now = exchange.algo_status(cred(), "BTCUSDT", *p.stop_algo_id);
    ASSERT_TRUE(now.ok()) << binance::describe(now.error());
    EXPECT_EQ(now->status, "NEW");
    if (now->trigger) {
        EXPECT_DOUBLE_EQ(*now->trigger, 65'000);
    }
    std::vector<double> own;
    for (double px : resting_stops())
        if (px > 63'500) own.push_back(px);
    EXPECT_EQ(own, std::vector<double>{65'000});
    EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
    EXPECT_EQ(open_of(users), users_before);
}

TEST_P(VenueLiveTest, LostCloseAnswerIsConfirmedOnTheAccount) {
    const auto sig = signal("close1");
    const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
    p.signal_id = sig.id;
    p.exchange_id = GetParam();
    p.live = true;
    p.qty = fill.executedQty;
    p.entry_order_id = fill.orderId;
    p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
    fake.fault_next(OrderPath::Close, ReplyFault::dropped());
    auto r = close_live(env, p, "manual", 65'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_DOUBLE_EQ(fake.state().position, 0);
}

// A take-profit or a stop that fires closes the position on the venue, and
// the close is booked by the order that fired ("tp", "sl"), followed from the
// trigger order to the order the venue executed it as; a close by the
// user's own order is neither.
TEST_P(VenueLiveTest, AFiredTakeProfitIsBookedTpAndAFiredStopSl) {
    enum class By { TakeProfit, Stop, UsersClose };
    struct Case {
        By by;
        double price;
        const char* reason;
    } cases[] = {{By::TakeProfit, 67'000, "tp"},
                 {By::Stop, 64'000, "sl"},
                 {By::UsersClose, 65'500, "exchangeClosed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        reset();
        const auto sig = signal(std::string("fires") + c.reason);
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        ASSERT_GT(fill.executedQty, 0);
        auto stop = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
        ASSERT_TRUE(stop.ok()) << binance::describe(stop.error());
        auto tp = exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true);
        ASSERT_TRUE(tp.ok()) << binance::describe(tp.error());
        model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.exchange_id = GetParam();
        p.live = true;
        p.qty = fill.executedQty;
        p.entry_order_id = fill.orderId;
        p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
        p.stop_algo_id = stop->id;
        p.tp_algo_id = tp->id;

        fake.with([&](fakes::VenueState& s) { s.price = c.price; });
        if (c.by == By::UsersClose) {
            fake.with([&](fakes::VenueState& s) {
                (void)fake.market(false, s.position, "myclose", true);
            });
        } else if (GetParam() == "bybit") {
            fake.fire_position_stop(c.by == By::TakeProfit);
        } else {
            std::string id;
            for (const auto& o : orders(true))
                if (o.status == "open" && o.trigger == c.price) id = o.id;
            ASSERT_FALSE(id.empty());
            fake.fire(id);
        }
        ASSERT_DOUBLE_EQ(fake.state().position, 0);
        auto r = close_live(env, p, "manual", c.price);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->exit_reason, c.reason);
    }
}

// The close is refused for a moment (never carried out: the venue's own
// rate-limit answer, which asks for a wait, or its own server error), or
// carried out only after the client gave up on it: it is sent again until
// done, never before the asked wait is over, a late one is awaited on the
// account, and only one fills. A second close refused because the late first
// one filled just before it came is no failure: the account shows flat, and
// the trade is booked with the first close's fill.
TEST_P(VenueLiveTest, CloseRefusedForAMomentOrLateIsDoneOnce) {
    const struct {
        const char* what;
        ReplyFault fault;
        int times;
        int64_t waited_ms;  // at least, before the close that filled
    } cases[] = {
        {"429 with Retry-After", ReplyFault::refused(429, "1"), 1, 1'000},
        {"the venue's own rate limit, for 30 s", ReplyFault::venue_rate_limit("30"), 1, 30'000},
        {"503 twice", ReplyFault::refused(503), 2, 0},
        {"the venue's own server error", ReplyFault::venue_server_error(), 1, 0},
        {"carried out late", ReplyFault::late_execution(1500ms), 1, 0},
        {"carried out as the second one comes, which is refused", ReplyFault::lands_with_next(), 1,
         0},
    };
    int n = 0;
    int played = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto sig = signal("refused" + std::to_string(++n));
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        fake.with([](fakes::VenueState& st) { st.price = 66'000; });
        model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.exchange_id = GetParam();
        p.live = true;
        p.qty = fill.executedQty;
        p.entry_order_id = fill.orderId;
        p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
        LandsAfter sleeper{fake, clock, 1};
        // The asked wait runs on the test's clock.
        exchange::UnifiedOptions uo = venue_options();
        uo.clock = &clock;
        uo.sleeper = &sleeper;
        exchange::Unified timed(uo);
        exchange::ExchangeOptions o = options();
        o.venues = &timed;
        o.sleeper = &sleeper;
        exchange::ExchangeManager closing(o);
        LiveEnv close_env{closing, desk, sleeper, system_clock(), leftovers};
        for (int i = 0; i < c.times; ++i) fake.fault_next(OrderPath::Close, c.fault);
        played += c.times;
        auto r = close_live(close_env, p, "manual", 65'000);
        fake.wait_late_executions();
        EXPECT_EQ(fake.faults_played(), played);
        EXPECT_DOUBLE_EQ(fake.state().position, 0);
        size_t closes = 0;
        for (const auto& o : orders(false)) closes += o.reduce_only && o.filled > 0 ? 1 : 0;
        EXPECT_EQ(closes, 1u);
        EXPECT_GE(sleeper.before_close_ms, c.waited_ms);
        if (!r.ok()) {
            ADD_FAILURE() << r.error();
            continue;
        }
        EXPECT_EQ(r->exit_reason, "manual");
        EXPECT_DOUBLE_EQ(r->exit, 66'000);  // the close's own fill, not the reference
    }
}

TEST_P(VenueLiveTest, LostCancelAnswerIsUnknownNotUndelivered) {
    const OrderFill fill = hold("oecancel1");
    ASSERT_GT(fill.executedQty, 0);
    auto stop = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(stop.ok()) << binance::describe(stop.error());
    fake.fault_next(OrderPath::Cancel, ReplyFault::dropped());
    auto cancelled = exchange.cancel_algo(cred(), "BTCUSDT", stop->id);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().kind, exchange::ErrKind::Unknown)
        << binance::describe(cancelled.error());
    EXPECT_EQ(fake.faults_played(), 1);
    // Looked up, the stop is gone: the cancel went through.
    EXPECT_TRUE(resting_stops().empty());
    auto st = exchange.algo_status(cred(), "BTCUSDT", stop->id);
    EXPECT_TRUE(!st.ok() || st->status != "NEW");
}

// The cancel after a close failed three times: the reconcile's retry cancels
// the stop left on the now flat symbol, whatever the venue makes of its
// client id, and leaves the user's own stop there alone. Without a saved id
// its own stop is told by its client id, or on WOO X, which hashes it, by
// the order id its placing answered.
TEST_P(VenueLiveTest, LeftoverStopOnAFlatSymbolIsCancelledNotTheUsers) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    const bool hashed = GetParam() == "woo";
    // WOO X holds client ids as numbers, the user's too.
    const std::string users_id = hashed ? "4242" : "mystop";
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "with its saved id" : "without a saved id");
        reset();
        (void)hold("oeleft1");
        auto stop = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
        ASSERT_TRUE(stop.ok()) << binance::describe(stop.error());
        std::string own_id;
        fake.with([&](fakes::VenueState& st) {
            for (const auto& o : st.orders)
                if (o.trigger > 0) own_id = o.client_id;
            st.position = 0;  // closed by hand
            fakes::VenueOrder users;
            users.id = "777";
            users.client_id = users_id;
            users.qty = 0.004;
            users.trigger = 63'000;
            users.reduce_only = true;
            st.orders.push_back(users);
        });
        std::vector<int64_t> ids;
        if (saved) ids.push_back(stop->id);
        leftovers.add({GetParam(), "BTCUSDT", ids, model::BotKind::TradingView});
        retry_leftovers(env, cred());
        std::vector<std::string> open;
        for (const auto& o : orders(true))
            if (o.status == "open") open.push_back(o.client_id);
        EXPECT_EQ(open, std::vector<std::string>{users_id});
        EXPECT_TRUE(leftovers.on(GetParam()).empty());
    }
}

// After a restart nothing of the earlier run is in memory: the reconcile
// pass still cancels the stops and take-profits of its own resting on a
// symbol that holds nothing, by the ids the earlier run kept, or else by
// their client ids (WOO X's hashed ones made again from the tickets the
// store kept, a take-profit listed by its child by its root's), and never
// the user's order there.
TEST_P(VenueLiveTest, OwnOrdersOnAFlatSymbolAreSweptAfterARestart) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    const bool hashed = GetParam() == "woo";
    const std::string users_id = hashed ? "4242" : "mystop";
    fakes::TempDir tmp;
    const DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "with the ids kept" : "by client ids alone");
        reset();
        // The earlier run keeps the tickets it makes in the store.
        exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir);
        (void)hold("oesweep" + std::to_string(kept));
        auto stop = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
        ASSERT_TRUE(stop.ok()) << binance::describe(stop.error());
        // Its take-profit too, which WOO X may list by its child alone.
        fake.with([&](fakes::VenueState& st) { st.woo_lists_children = !kept; });
        ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true).ok());
        fake.with([&](fakes::VenueState& st) {
            st.position = 0;  // closed by hand while the app was away
            fakes::VenueOrder users;
            users.id = "777";
            users.client_id = users_id;
            users.qty = 0.004;
            users.trigger = 63'000;
            users.reduce_only = true;
            st.orders.push_back(users);
        });
        {
            // The earlier run: its cancel after the close failed.
            Leftovers earlier(store_shelf(store, data_dir));
            if (kept) earlier.add({GetParam(), "BTCUSDT", {stop->id}, model::BotKind::TradingView});
        }
        // The run after the restart: a venue pool, a manager and a list of
        // its own, the list read from where the earlier run kept it.
        exchange::Unified fresh_venues{venue_options()};
        exchange::ExchangeOptions o = options();
        o.venues = &fresh_venues;
        exchange::ExchangeManager fresh(o);
        exchange::keep_tickets_in_store(fresh.tickets(), store, data_dir);
        Leftovers later(store_shelf(store, data_dir));
        LiveEnv fresh_env{fresh, desk, clock, system_clock(), later};
        PositionBook book{desk, store, data_dir, clock};
        InflightJournal journal{data_dir};
        ReconcileEnv renv{journal, fresh_env, desk, book};
        reconcile_venue(renv, GetParam(), {});
        std::vector<std::string> open;
        for (const auto& q : orders(true))
            if (q.status == "open") open.push_back(q.client_id);
        EXPECT_EQ(open, std::vector<std::string>{users_id});
        EXPECT_TRUE(later.on(GetParam()).empty());
    }
}

// The position closed by hand, the run that placed its stop and take-profit
// sweeps both off the flat symbol, also where client ids are hashed (WOO X,
// which here lists the take-profit by its child order, without a client id):
// by the order ids their placings answered. The user's order stays.
TEST_P(VenueLiveTest, OwnOrdersOnAFlatSymbolAreSweptByTheRunThatPlacedThem) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the levels go with the position";
    const std::string users_id = GetParam() == "woo" ? "4242" : "mystop";
    (void)hold("oesweep");
    fake.with([](fakes::VenueState& st) { st.woo_lists_children = true; });
    ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false).ok());
    ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true).ok());
    fake.with([&](fakes::VenueState& st) {
        st.position = 0;
        (void)fake.rest(false, 0.004, 63'000, false, users_id, true, false);
    });
    reconcile_venue(renv, GetParam(), {});
    std::vector<std::string> open;
    for (const auto& o : orders(true))
        if (o.status == "open") open.push_back(o.client_id);
    EXPECT_EQ(open, std::vector<std::string>{users_id});
}

// Killed just after its stop's placing answered, or its take-profit's, before
// the position was booked: the run after the restart adopts the entry and
// keeps what rests, known by the tickets the earlier run kept in the store
// (where client ids are hashed, WOO X, by making its ids again from them, a
// take-profit listed by its child by its root). One stop and one take-profit
// rest, nothing is placed twice, and once the position is closed nothing of
// the app's is left on the symbol: the next entry there opens.
TEST_P(VenueLiveTest, ARestartJustAfterAProtectivesPlacingKeepsWhatRests) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
    const struct {
        const char* what;
        bool take_profit_placed;
        bool listed_by_child;  // WOO X's own listing
    } cases[] = {
        {"after the stop", false, false},
        {"after the take-profit", true, false},
        {"after the take-profit, listed by its child", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listed_by_child && GetParam() != "woo") continue;
        reset();
        fake.with([&](fakes::VenueState& st) { st.woo_lists_children = c.listed_by_child; });
        Folder folder{clock};
        const auto sig = signal("restart" + std::to_string(++n));
        const std::string client_id = folder.journal_entry(sig, config.kind, GetParam());
        {
            // The earlier run, killed before it booked the position.
            AppRun earlier{*this, folder};
            (void)earlier.exchange.set_isolated(cred(), "BTCUSDT");
            ASSERT_TRUE(
                earlier.exchange.open_market(cred(), "BTCUSDT", true, 0.01, client_id).ok());
            ASSERT_TRUE(
                earlier.exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false).ok());
            if (c.take_profit_placed) {
                ASSERT_TRUE(
                    earlier.exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true).ok());
            }
        }
        const size_t placed_before = orders(true).size();
        AppRun later{*this, folder};
        later.resolve();
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
        EXPECT_TRUE(desk.book[0].stop_algo_id);
        EXPECT_TRUE(desk.book[0].tp_algo_id);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
        // The stop was kept, not placed again (nor the take-profit, when it
        // rested); Bybit's are levels of the position.
        if (GetParam() != "bybit") {
            EXPECT_EQ(orders(true).size(), placed_before + (c.take_profit_placed ? 0u : 1u));
        }
        later.close_and_enter_again(desk.book[0], sig.id + "next");
    }
}

// A take-profit whose placing answer was lost (also where WOO X lists it by
// its child order, without our client id) is looked for before anything is
// sent again, by the run that placed it or, killed before it looked, by the
// run after the restart: it rests once, the close takes it away with the
// stop, and the next entry on the symbol opens.
TEST_P(VenueLiveTest, ATakeProfitWhoseAnswerWasLostRestsOnceAndTheNextEntryOpens) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
    const struct {
        const char* what;
        bool restart;  // killed before it looked the take-profit up
        bool listed_by_child;
    } cases[] = {
        {"looked up by the run that placed it", false, false},
        {"looked up by the run that placed it, listed by its child", false, true},
        {"looked up after a restart", true, false},
        {"looked up after a restart, listed by its child", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listed_by_child && GetParam() != "woo") continue;
        reset();
        fake.with([&](fakes::VenueState& st) { st.woo_lists_children = c.listed_by_child; });
        Folder folder{clock};
        const auto sig = signal("losttp" + std::to_string(++n));
        std::optional<AppRun> run;
        run.emplace(*this, folder);
        fake.fault_next(OrderPath::TakeProfit, ReplyFault::dropped());
        if (c.restart) {
            const std::string client_id = folder.journal_entry(sig, config.kind, GetParam());
            (void)run->exchange.set_isolated(cred(), "BTCUSDT");
            ASSERT_TRUE(run->exchange.open_market(cred(), "BTCUSDT", true, 0.01, client_id).ok());
            ASSERT_TRUE(
                run->exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false).ok());
            auto lost = run->exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true);
            ASSERT_FALSE(lost.ok());
            EXPECT_EQ(lost.error().kind, exchange::ErrKind::Unknown);
            run.emplace(*this, folder);
            run->resolve();
            ASSERT_EQ(desk.book.size(), 1u);
            EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
        } else {
            auto r =
                open_live_with(run->env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
            ASSERT_TRUE(r.ok()) << r.error().code;
            EXPECT_TRUE(r->protection.target_id);
            desk.book.push_back(live_long(sig, r->fill));
            desk.book[0].stop_algo_id = r->protection.stop_id;
            desk.book[0].tp_algo_id = r->protection.target_id;
        }
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
        run->close_and_enter_again(desk.book[0], sig.id + "next");
    }
}

// A stop of its own left by an earlier run is kept by the ticket the store
// holds, and cancelled by the id it was kept by. Where the venue hashes
// client ids (WOO X) its number is made again from that ticket; without the
// ticket a resting stop names no one there, and a cancel whose saved ids
// named none of the orders resting is no success while one that may be it
// rests.
TEST_P(VenueLiveTest, AStopFoundRestingIsCancelledByTheIdItWasKeptBy) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    const bool hashed = GetParam() == "woo";
    (void)hold("oeadopt1");
    const int64_t ticket = exchange.new_ticket(false);
    {
        // Nothing the earlier run's connection kept is known to this one;
        // the part its ids carry is, from the store.
        exchange::Unified earlier_venues{venue_options()};
        exchange::ExchangeOptions o = options();
        o.venues = &earlier_venues;
        exchange::ExchangeManager earlier(o);
        (void)exchange::keep_part_in_store(earlier.tickets(), store, data_dir);
        ASSERT_TRUE(earlier.place_protective(cred(), "BTCUSDT", 64'000, true, false, ticket).ok());
    }
    (void)exchange::keep_part_in_store(exchange.tickets(), store, data_dir);
    auto open_triggers = [&] {
        size_t n = 0;
        for (const auto& o : orders(true)) n += o.status == "open" ? 1 : 0;
        return n;
    };
    if (hashed) {
        auto missed = exchange.cancel_own_orders(cred(), "BTCUSDT", {ticket + 10});
        EXPECT_FALSE(missed.ok());
        EXPECT_EQ(open_triggers(), 1u);
    }
    // The tickets the earlier run made, as this one reads them from the store.
    exchange.tickets().record(exchange::kSignalOwner, ticket);
    auto kept = exchange.keep_own_protective(cred(), "BTCUSDT", true, false, 64'000, 0.1);
    ASSERT_TRUE(kept.ok()) << binance::describe(kept.error());
    ASSERT_TRUE(kept->id);
    EXPECT_EQ(open_triggers(), 1u);
    fake.with([](fakes::VenueState& st) { st.position = 0; });
    auto gone = exchange.cancel_own_orders(cred(), "BTCUSDT", {*kept->id});
    EXPECT_TRUE(gone.ok()) << binance::describe(gone.error());
    EXPECT_EQ(open_triggers(), 0u);
}

// The stop's answer is lost and it lands only after the position went flat
// (closed by hand meanwhile): the stop does not rest on the flat symbol
// until a later pass, it is cancelled at once and the entry counts as not
// protected.
TEST_P(VenueLiveTest, AStopLandingOnASymbolFoundFlatIsCancelledAtOnce) {
    const auto sig = signal("landsflat");
    const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    // The stop rests, its answer lost; at the first wait the position is
    // closed by hand, before the stop is looked up.
    struct ClosedThenLooked final : Sleeper {
        fakes::FakeVenueApi& fake;
        fakes::FakeClock& clock;
        bool closed = false;
        ClosedThenLooked(fakes::FakeVenueApi& f, fakes::FakeClock& c) : fake(f), clock(c) {}
        void sleep_ms(int64_t ms) override {
            if (!closed) {
                closed = true;
                // Bybit drops a position's levels with it.
                fake.with([](fakes::VenueState& st) {
                    st.position = 0;
                    st.position_stop.clear();
                    st.position_take.clear();
                });
            }
            clock.sleep_ms(ms);
        }
    } sleeper{fake, clock};
    LiveEnv late_env{exchange, desk, sleeper, system_clock(), leftovers};
    fake.fault_next(OrderPath::Stop, ReplyFault::dropped());
    auto r = protect_fill(late_env, {}, cred(), sig, fill, 65'000, 0.1);
    ASSERT_EQ(fake.faults_played(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "liveProtectiveStopFailed");
    EXPECT_TRUE(resting_stops().empty());
    EXPECT_TRUE(resting_targets().empty());
}

// The position is closed by hand just before its stop is placed, and the stop
// lands with a normal answer on the flat symbol (or is refused, where a stop
// is a level of the position): nothing of the system's rests there, and no
// take-profit is placed.
TEST_P(VenueLiveTest, AStopLandingWithAnAnswerOnAPositionClosedMeanwhileGoesAtOnce) {
    const auto sig = signal("closedfirst");
    const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    fake.fault_next(OrderPath::Stop, ReplyFault::closed_first());
    auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
    ASSERT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(fake.state().position, 0);
    if (r.ok()) {
        EXPECT_TRUE(r->closed_meanwhile);
    } else {
        EXPECT_EQ(r.error(), "liveProtectiveStopFailed");
    }
    EXPECT_TRUE(resting_stops().empty());
    EXPECT_TRUE(resting_targets().empty());
    for (const auto& o : orders(true)) EXPECT_LT(o.trigger, 65'000) << "a take-profit was placed";
}

// The venue carried an entry out but answered, in its own words, that it
// holds an order under the entry's client id already (a copy of the request
// got there first): the entry is looked up by that id as one whose answer
// was lost, and its fill is protected and booked once. Where the copy ended
// unfilled nothing was opened: the entry is refused, its journal record and
// its client id let go.
TEST_P(VenueLiveTest, AnEntryAnsweredAsADuplicateIdIsLookedUpByIt) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
    testing::FixedRisk risk;
    PlanEnv plan{desk, exchange, risk, {}, clock, {}};
    Closer closer{desk, book, env, {}};
    TradeEnv trade{plan, book, journal, env, closer};
    const struct {
        const char* what;
        ReplyFault fault;
        bool opens;
    } cases[] = {
        {"carried out", ReplyFault::duplicate(), true},
        {"carried out, answered in the venue's other words", ReplyFault::duplicate(1), true},
        {"its copy ended unfilled", ReplyFault::duplicate_of_unfilled(), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        desk.configs = {config};
        model::OpenPosition planned = testing::paper_long(65'000, 64'000, 67'000);
        planned.signal_id = "manual-tv-dup" + std::to_string(++n) + "0a1b2c3d4e5f60718293";
        planned.bot_kind = config.kind;
        planned.exchange_id = GetParam();
        planned.notional_usdt = 700;
        const TradeRequest request{.kind = config.kind,
                                   .symbol = "BTCUSDT",
                                   .notional_usdt = 700,
                                   .take_profit = 67'000,
                                   .stop_loss = 64'000,
                                   .mode = model::TradeMode::Live};
        fake.fault_next(OrderPath::Entry, c.fault);
        auto r = open_live_entry(trade, config, request, planned,
                                 LiveBooking{.opened_code = "tvAlertOpened"});
        EXPECT_EQ(fake.faults_played(), n);
        EXPECT_EQ(orders(false).size(), 1u);  // the entry went out once
        EXPECT_FALSE(journal.has_records());
        const std::string client = exchange::venue_order_client_id(
            GetParam(), binance::entry_client_id(planned.signal_id, exchange.tickets().part()));
        if (!c.opens) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().code, "liveOrderFailed");
            EXPECT_FALSE(r.error().unknown_outcome);
            EXPECT_TRUE(desk.book.empty());
            EXPECT_EQ(fake.state().position, 0);
            EXPECT_TRUE(resting_stops().empty());
            EXPECT_TRUE(resting_targets().empty());
            EXPECT_FALSE(exchange.tickets().sent_entry(client));
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().code;
        EXPECT_GT(r->qty, 0);
        EXPECT_NEAR(r->qty, fake.state().position * fake.state().contract_size, 1e-9);
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(desk.book[0].signal_id, planned.signal_id);
        EXPECT_TRUE(r->stop_algo_id);
        EXPECT_TRUE(r->tp_algo_id);
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
        EXPECT_EQ(desk.skips, std::vector<std::string>{"tvAlertOpened"});
        EXPECT_TRUE(exchange.tickets().sent_entry(client));
        auto rows = store.load_positions(tmp.path());
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(std::count_if(rows->begin(), rows->end(),
                                [&](const auto& p) { return p.signal_id == planned.signal_id; }),
                  1);
    }
}

// A stop or take-profit the venue carried out but answered as a client id
// it holds an order under already is found resting by its ticket: it is
// the position's own, and nothing is placed a second time.
TEST_P(VenueLiveTest, AProtectiveAnsweredAsADuplicateIdIsFoundRestingNotPlacedAgain) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    if (GetParam() == "deribit") GTEST_SKIP() << "labels need not be unique: no such answer";
    for (const OrderPath path : {OrderPath::Stop, OrderPath::TakeProfit}) {
        SCOPED_TRACE(path == OrderPath::Stop ? "stop" : "take-profit");
        reset();
        const auto sig = signal(path == OrderPath::Stop ? "dupstop" : "duptarget");
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        const size_t before = orders(true).size();
        fake.fault_next(path, ReplyFault::duplicate());
        auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(orders(true).size(), before + 2);  // one stop, one take-profit
        EXPECT_TRUE(r->stop_id);
        EXPECT_TRUE(r->target_id);
        EXPECT_TRUE(desk.skips.empty());
        EXPECT_EQ(resting_stops(), std::vector<double>{64'000});
        EXPECT_EQ(resting_targets(), std::vector<double>{67'000});
    }
}

// Deribit keeps no isolated margin per position, which every live entry
// holds: where the entry would set it, it is refused for that reason, and
// no order goes out.
using NoIsolatedMarginTest = VenueLiveTest;

TEST_P(NoIsolatedMarginTest, ALiveEntryIsRefusedForThat) {
    auto r = open_live_with(
        env, LiveEntry{config, signal("nomargin"), 65'000, 700, 5, std::nullopt, {}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveVenueNoIsolatedMargin");
    EXPECT_FALSE(r.error().unknown_outcome);
    EXPECT_TRUE(fake.state().orders.empty());
    EXPECT_TRUE(desk.skips.empty());
    EXPECT_EQ(fake.state().position, 0);
}

// While the stop goes out the user closes the position by hand and opens one
// of their own on the same side, of the same size or twice it: none of the
// system's orders stays on the user's position, which is reported as not
// the system's and left as it is, and the entry's trade is booked from the
// account's fills, closed at the user's close.
TEST_P(VenueLiveTest, ACloseAndReopenByTheUserDuringTheStopsFlightLeavesNothingOfTheSystems) {
    for (double times : {1.0, 2.0}) {
        SCOPED_TRACE(times);
        reset();
        const auto sig = signal(times == 1 ? "reopenedsame" : "reopenedtwice");
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        const double contracts = fake.state().position;
        ASSERT_GT(contracts, 0);
        fake.fault_next(OrderPath::Stop, ReplyFault::closed_and_reopened(times));
        auto r = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        ASSERT_EQ(fake.faults_played(), times == 1 ? 1 : 2);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->closed_meanwhile);
        EXPECT_NEAR(fake.state().position, contracts * times, 1e-9);
        EXPECT_TRUE(resting_stops().empty());
        EXPECT_TRUE(resting_targets().empty());
        EXPECT_NE(std::find(desk.skips.begin(), desk.skips.end(), "untrackedExchangePosition"),
                  desk.skips.end());
        const auto record = settle_closed(env, cred(), booked(sig, fill, *r), 65'000);
        EXPECT_EQ(record.exit_reason, "exchangeClosed");
        ASSERT_TRUE(record.fill_exit);
        EXPECT_DOUBLE_EQ(*record.fill_exit, 65'000);
        ASSERT_TRUE(record.notional_usdt);
        EXPECT_NEAR(*record.notional_usdt, 65'000 * fill.executedQty, 1e-6);
    }
}

// The management's partial take is the position's own close, known by the
// order id its answer gave, never someone else's fill. The user's own long
// opened beside the position before the take stays the user's: the close
// command closes only what is left of the system's share. A part the user
// closes after the take is booked at the user's own price, not blended with
// the take's.
TEST_P(VenueLiveTest, AManagementPartialTakeIsThePositionsOwnClose) {
    auto price = [&](double p) { fake.with([&](fakes::VenueState& s) { s.price = p; }); };
    auto base = [&] { return fake.state().position * fake.state().contract_size; };
    // A booked live long of 0.01 BTC at 65,000, protected, two minutes old.
    auto opened = [&](const std::string& id) {
        reset();
        price(65'000);
        const auto sig = signal(id);
        const OrderFill fill = hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
        auto protection = protect_fill(env, {}, cred(), sig, fill, 65'000, 0.1);
        EXPECT_TRUE(protection.ok() && protection->stop_id);
        model::OpenPosition p = booked(sig, fill, protection.ok() ? *protection : Protection{});
        p.partial_fraction = 0.5;  // as the management step records it
        p.partial_price = 66'000;
        return p;
    };
    {
        SCOPED_TRACE("the user's own long beside it");
        model::OpenPosition p = opened("takebeside");
        const double contracts = fake.state().position;
        fake.user_order(true, contracts / 2);
        price(66'000);
        execute_partial(env, p);
        ASSERT_NEAR(p.partial_qty, 0.005, 1e-9);
        ASSERT_NEAR(base(), 0.01, 1e-9);
        price(65'800);
        auto r = close_live(env, p, "manual", 65'800);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->exit_reason, "manual");
        EXPECT_NEAR(base(), 0.005, 1e-9);  // the user's
        EXPECT_NEAR(r->exit, (66'000 + 65'800) / 2.0, 1e-6);
    }
    {
        SCOPED_TRACE("the user closes part after it");
        model::OpenPosition p = opened("takethenuser");
        ASSERT_TRUE(book.open_position(p));
        price(66'000);
        execute_partial(env, p);
        ASSERT_NEAR(p.partial_qty, 0.005, 1e-9);
        ASSERT_TRUE(desk.update_position(p));
        price(65'500);
        fake.user_order(false, 0.002 / fake.state().contract_size, true);
        reconcile_venue(renv, GetParam(), desk.book);
        ASSERT_EQ(desk.book.size(), 1u);
        const auto& q = desk.book[0];
        EXPECT_NEAR(q.partial_qty, 0.007, 1e-9);
        ASSERT_TRUE(q.partial_price);
        EXPECT_NEAR(*q.partial_price, (0.005 * 66'000 + 0.002 * 65'500) / 0.007, 1e-6);
        EXPECT_FALSE(resting_stops().empty());
        EXPECT_NEAR(base(), 0.003, 1e-9);
    }
}

// Another install on the account traded this alert, and its position has
// closed since: the venue shows the entry's client id filled, and the entry
// is not sent again.
TEST_P(VenueLiveTest, AnEntryTheVenueShowsFilledIsNotSentAgain) {
    const auto sig = signal("sentbefore");
    (void)hold(binance::entry_client_id(sig.id, exchange.tickets().part()));
    ASSERT_TRUE(exchange.reduce_market(cred(), "BTCUSDT", true, 0.01).ok());
    ASSERT_EQ(fake.state().position, 0);
    const size_t placed = fake.state().orders.size();
    auto r = open_live_with(env, LiveEntry{config, sig, 65'000, 700, 5, std::nullopt, {}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "liveEntryAlreadySent");
    EXPECT_EQ(fake.state().orders.size(), placed);
    EXPECT_EQ(fake.state().position, 0);
}

// A venue's entry reads side by side on the pool answer as each read alone:
// they meet at the venue connection's lock and none gets another's answer.
TEST_P(VenueLiveTest, EntryReadsSideBySideAnswerAsEachReadAlone) {
    (void)hold("held1");
    Runtime runtime;
    exchange::ExchangeOptions o = options();
    o.runtime = &runtime;
    exchange::ExchangeManager pooled(o);
    const auto reads = pooled.entry_reads(cred(), "BTCUSDT");
    const auto hedge = exchange.hedge_mode(cred());
    const auto account = exchange.futures_account(cred());
    const auto orders = exchange.open_order_count(cred(), "BTCUSDT");
    const auto rules = exchange.symbol_rules(cred(), "BTCUSDT");
    ASSERT_TRUE(hedge.ok() && account.ok() && orders.ok() && rules.ok());
    ASSERT_TRUE(reads.hedge.ok());
    EXPECT_EQ(*reads.hedge, *hedge);
    ASSERT_TRUE(reads.account.ok());
    EXPECT_EQ(reads.account->positions.size(), account->positions.size());
    EXPECT_EQ(reads.account->positions.size(), 1u);
    ASSERT_TRUE(reads.open_orders.ok());
    EXPECT_EQ(*reads.open_orders, *orders);
    ASSERT_TRUE(reads.rules.ok());
    EXPECT_EQ(reads.rules->step_size, rules->step_size);
    EXPECT_EQ(reads.rules->tick_size, rules->tick_size);
}

// The markets loaded ahead, as unlocking the vault loads them: the first
// entry then loads none, and opens (on Deribit, which has no isolated
// margin, it stops after its checks' reads).
TEST_P(VenueLiveTest, MarketsLoadedAheadAreNotLoadedAgainByTheFirstEntry) {
    // Loaded through a façade on the same venue connections, its Binance
    // side on a local fake.
    fakes::FakeBinance binance_fake;
    binance::BinanceState binance_state;
    binance::RulesCache binance_rules;
    exchange::ExchangeOptions o = options();
    o.futures_base = binance_fake.base_url();
    o.spot_base = binance_fake.base_url();
    o.binance_state = &binance_state;
    o.rules = &binance_rules;
    exchange::ExchangeManager ahead(o);
    const std::string markets = fake.markets_path();
    ahead.load_markets({cred()});
    const size_t loaded = fake.http().count("GET", markets);
    ASSERT_GT(loaded, 0u);
    ahead.load_markets({cred()});  // loaded already: nothing again
    EXPECT_EQ(fake.http().count("GET", markets), loaded);
    auto r =
        open_live_with(env, LiveEntry{config, signal("ahead"), 65'000, 700, 5, std::nullopt, {}});
    if (GetParam() != "deribit") {
        EXPECT_TRUE(r.ok()) << r.error().code;
    }
    EXPECT_EQ(fake.http().count("GET", markets), loaded);
}

// A markets read the venue refused once is not kept by the connection: the
// next call reads the markets again and answers, rather than failing on
// the old refusal without a request of its own.
TEST_P(VenueLiveTest, AMarketsReadRefusedOnceIsReadAgain) {
    const std::string markets = fake.markets_path();
    fakes::ScriptedResponse down;
    down.status = 503;
    down.body = "{}";
    fake.http().enqueue("GET", markets, down);
    EXPECT_FALSE(exchange.futures_account(cred()).ok());
    const size_t before = fake.http().count("GET", markets);
    auto account = exchange.futures_account(cred());
    ASSERT_TRUE(account.ok()) << binance::describe(account.error());
    EXPECT_GT(fake.http().count("GET", markets), before);
    auto rules = exchange.symbol_rules(cred(), "BTCUSDT");
    ASSERT_TRUE(rules.ok()) << binance::describe(rules.error());
    EXPECT_GT(rules->step_size, 0);
}

INSTANTIATE_TEST_SUITE_P(Venues, VenueLiveTest,
                         ::testing::Values("bybit", "okx", "bitget", "gate", "bingx", "woo",
                                           "deribit"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Venues, NoIsolatedMarginTest, ::testing::Values("deribit"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorlo::bot::engine
