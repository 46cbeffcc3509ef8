// Settling an alert or trigger entry whose live order had an unknown
// outcome, against the fake Binance.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "bot/engine/resolver.h"
#include "bot/engine/user_entry.h"
#include "engine_fixture.h"
#include "exchange/providers/binance_requests.h"
#include "fakes/temp_dir.h"
#include "live_fixture.h"
#include "store/store.h"

namespace vorlo::bot::engine {
namespace {

using testing::LiveTest;
using Kind = PendingOutcome::Kind;

class PendingTest : public LiveTest {
  public:
    PendingTest() {
        BotConfig tv = config;
        desk.configs.push_back(tv);
        tv.kind = model::BotKind::Pine;
        desk.configs.push_back(tv);
    }
    model::OpenPosition planned(BotKind kind = BotKind::TradingView, double sl = 64'000) const {
        model::OpenPosition p = testing::paper_long(65'000, sl, 67'000);
        p.signal_id = "manual-tv-0a1b2c3d4e5f60718293a4b5";
        p.bot_kind = kind;
        p.notional_usdt = 500;
        return p;
    }
    std::string client_id() const {
        return binance::entry_client_id(planned().signal_id, exchange.tickets().part());
    }
    void journal(const model::OpenPosition& p) {
        ASSERT_TRUE(
            inflight_file::store(tmp.path(), {InflightEntry::make(p, client_id(), std::nullopt, 0)})
                .ok());
    }
    // The entry order went out and filled, but its answer never came.
    OrderFill fill_late() {
        auto f = exchange.open_market(cred(), "BTCUSDT", true, 0.007, client_id());
        EXPECT_TRUE(f.ok());
        return f.ok() ? *f : OrderFill{};
    }
    PendingOutcome resolve(const model::OpenPosition& p, uint64_t age_ms = 5'000) {
        return resolve_pending(penv, p, age_ms, p.bot_kind);
    }

    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    PositionBook book{desk, store, data_dir, clock};
    InflightJournal journal_{data_dir};
    Closer closer{desk, book, env, {}};
    PendingEnv penv{desk, book, journal_, env, closer};
};

TEST_F(PendingTest, OrderTheExchangeDoesNotKnowIsGivenUpAfterTwoMinutes) {
    const auto p = planned();
    journal(p);
    EXPECT_EQ(resolve(p, 119'999).outcome, Kind::Unresolved);
    EXPECT_TRUE(journal_.has_records());
    EXPECT_EQ(resolve(p, 120'000), PendingOutcome{Kind::Gone});
    EXPECT_FALSE(journal_.has_records());
    EXPECT_TRUE(desk.book.empty());
    EXPECT_TRUE(desk.skips.empty());
}

TEST_F(PendingTest, PositionAlreadyInTheBookIsAdoptedWithoutAskingTheExchange) {
    auto p = planned();
    p.live = true;
    p.qty = 0.007;
    p.entry_order_id = 42;
    desk.book.push_back(p);
    journal(p);
    EXPECT_EQ(resolve(p), (PendingOutcome{Kind::Adopted, 42, 65'000, 0.007}));
    EXPECT_EQ(fake.accepted_signed(), 0u);
    EXPECT_FALSE(journal_.has_records());
}

TEST_F(PendingTest, LateFillIsProtectedAndAdopted) {
    const auto p = planned();
    journal(p);
    desk.pilots = 3;
    const OrderFill f = fill_late();
    const auto out = resolve(p, 30'000);
    EXPECT_EQ(out,
              (PendingOutcome{Kind::Adopted, static_cast<uint64_t>(f.orderId), 65'000, 0.007}));
    ASSERT_EQ(desk.book.size(), 1u);
    const auto& b = desk.book[0];
    EXPECT_TRUE(b.live);
    EXPECT_DOUBLE_EQ(b.entry, 65'000);
    EXPECT_NEAR(b.qty, 0.007, 1e-12);
    EXPECT_NEAR(b.notional_usdt, 455, 1e-9);
    EXPECT_EQ(b.entry_order_id, f.orderId);
    EXPECT_TRUE(b.stop_algo_id && b.tp_algo_id);
    EXPECT_FALSE(b.unprotected);
    EXPECT_DOUBLE_EQ(b.sl, 64'000);
    EXPECT_DOUBLE_EQ(b.tp, 67'000);
    const auto resting = fake.resting_algos("BTCUSDT");
    const std::vector<std::pair<std::string, double>> want{{"STOP_MARKET", 64'000},
                                                           {"TAKE_PROFIT_MARKET", 67'000}};
    EXPECT_EQ(resting, want);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"tvLateFillAdopted"});
    EXPECT_EQ(desk.loops, 1);
    EXPECT_EQ(desk.pilots, 2u);
    EXPECT_FALSE(journal_.has_records());
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 1u);
    // Asked again, the book answers; nothing more goes to the exchange.
    const size_t posts = sent("POST", "/fapi/v1/algoOrder");
    EXPECT_EQ(resolve(p).outcome, Kind::Adopted);
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), posts);
}

TEST_F(PendingTest, FillWhoseRecordTheResolverSettledIsReportedButNotAdoptedAgain) {
    const auto p = planned();
    desk.pilots = 3;
    const OrderFill f = fill_late();
    EXPECT_EQ(resolve(p),
              (PendingOutcome{Kind::Adopted, static_cast<uint64_t>(f.orderId), 65'000, 0.007}));
    EXPECT_TRUE(desk.book.empty());
    EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 0u);
    EXPECT_EQ(desk.pilots, 3u);
    EXPECT_TRUE(desk.skips.empty());
}

TEST_F(PendingTest, PineLateFillHasItsOwnNote) {
    const auto p = planned(BotKind::Pine);
    journal(p);
    fill_late();
    EXPECT_EQ(resolve(p).outcome, Kind::Adopted);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"pineLateFillAdopted"});
}

TEST_F(PendingTest, AdoptedWhileTheBotWasStoppedIsClosedAtOnce) {
    desk.configs.clear();
    const auto p = planned();
    journal(p);
    fill_late();
    EXPECT_EQ(resolve(p).outcome, Kind::Adopted);
    EXPECT_TRUE(desk.book.empty());
    EXPECT_DOUBLE_EQ(fake.position_amt("BTCUSDT"), 0);
}

TEST_F(PendingTest, FillWhoseLevelsCannotBeSetIsFlattened) {
    // The stop is above the fill of a long.
    const auto p = planned(BotKind::TradingView, 66'000);
    journal(p);
    fill_late();
    EXPECT_EQ(resolve(p), PendingOutcome{Kind::Gone});
    EXPECT_DOUBLE_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    EXPECT_TRUE(desk.book.empty());
    EXPECT_FALSE(journal_.has_records());
}

TEST_F(PendingTest, FlattenNotConfirmedStaysUnresolved) {
    const auto p = planned(BotKind::TradingView, 66'000);
    journal(p);
    fill_late();
    for (int i = 0; i < 3; ++i) fake.refuse_next("GET", "/fapi/v2/account", 503, "");
    EXPECT_EQ(resolve(p).outcome, Kind::Unresolved);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveUnprotected"});
    EXPECT_TRUE(journal_.has_records());
}

// A filled entry whose booking the store refused opened all the same: it is
// reported opened and is among the open positions at once, its record waits
// in the journal, and the resolver stores it once the store takes writes,
// spending its pilot entry once.
TEST_F(PendingTest, FillTheBookCouldNotStoreIsOpenAndStoredOnceTheStoreTakesIt) {
    fakes::TempDir other;
    const auto blocked = other / "data";
    std::ofstream(blocked) << "x";  // a file: every store write fails
    DataDir blocked_dir{Result<std::filesystem::path>(blocked)};
    store::StoreManager failing{clock};
    PositionBook failing_book{desk, failing, blocked_dir, clock};
    testing::FixedRisk risk;
    PlanEnv plan{desk, exchange, risk, {}, clock, {}};
    TradeEnv trade{plan, failing_book, journal_, env, closer};
    desk.pilots = 3;
    const TradeRequest request{.kind = BotKind::TradingView,
                               .symbol = "BTCUSDT",
                               .notional_usdt = 500,
                               .take_profit = 67'000,
                               .stop_loss = 64'000,
                               .mode = model::TradeMode::Live};
    auto out = open_live_entry(trade, config, request, planned(),
                               LiveBooking{.opened_code = "tvAlertOpened"});
    ASSERT_TRUE(out.ok()) << out.error().code;
    EXPECT_TRUE(out->live);
    EXPECT_NE(std::find(desk.skips.begin(), desk.skips.end(), "storeWriteFailed"),
              desk.skips.end());
    EXPECT_NE(std::find(desk.skips.begin(), desk.skips.end(), "tvAlertOpened"), desk.skips.end());
    EXPECT_TRUE(journal_.has_records());
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(desk.pilots, 2u);

    // Still refused: the record stays.
    ResolverEnv still_failing{journal_, env, desk, failing_book};
    resolve_records(still_failing);
    EXPECT_TRUE(journal_.has_records());

    ResolverEnv resolver{journal_, env, desk, book};
    resolve_records(resolver);
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].live);
    EXPECT_FALSE(journal_.has_records());
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_EQ(desk.pilots, 2u);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), out->qty, 1e-12);
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
}

// Levels off the symbol's price tick (0.10 on the fake) are booked as the
// venue holds them, on the tick, however the entry is booked: at once, a
// late fill adopted from its pending record, or one the in-flight resolver
// adopts.
TEST_F(PendingTest, LevelsAreBookedOnTheTickTheVenueHoldsThem) {
    constexpr double kSl = 64'000.0437, kTp = 67'000.0588;
    for (const char* symbol : {"ETHUSDT", "SOLUSDT"}) {
        fake.add_symbol({.symbol = symbol});
        fake.set_mark(symbol, 65'000);
    }
    testing::FixedRisk risk;
    PlanEnv plan{desk, exchange, risk, {}, clock, {}};
    TradeEnv trade{plan, book, journal_, env, closer};
    ResolverEnv resolver{journal_, env, desk, book};
    auto on = [&](const char* symbol, std::string signal_id) {
        model::OpenPosition p = planned();
        p.symbol = symbol;
        p.signal_id = std::move(signal_id);
        p.tp = kTp;
        p.sl = kSl;
        return p;
    };
    const struct {
        const char* what;
        model::OpenPosition p;
        std::function<void(const model::OpenPosition&)> book_it;
    } cases[] = {
        {"at once", on("ETHUSDT", "manual-tv-1a1b2c3d4e5f60718293a4b5"),
         [&](const model::OpenPosition& p) {
             const TradeRequest request{.kind = BotKind::TradingView,
                                        .symbol = p.symbol,
                                        .notional_usdt = 500,
                                        .take_profit = kTp,
                                        .stop_loss = kSl,
                                        .mode = model::TradeMode::Live};
             auto r = open_live_entry(
                 trade, config, request, p,
                 LiveBooking{.levels = LevelPair{Level::price(kTp), Level::price(kSl)},
                             .opened_code = "tvAlertOpened"});
             ASSERT_TRUE(r.ok()) << r.error().code;
         }},
        {"a late fill adopted", on("BTCUSDT", planned().signal_id),
         [&](const model::OpenPosition& p) {
             journal(p);
             fill_late();
             EXPECT_EQ(resolve(p, 30'000).outcome, Kind::Adopted);
         }},
        {"adopted by the resolver", on("SOLUSDT", "manual-tv-2a1b2c3d4e5f60718293a4b5"),
         [&](const model::OpenPosition& p) {
             const std::string cid =
                 binance::entry_client_id(p.signal_id, exchange.tickets().part());
             ASSERT_TRUE(
                 inflight_file::store(tmp.path(), {InflightEntry::make(p, cid, std::nullopt, 0)})
                     .ok());
             ASSERT_TRUE(exchange.open_market(cred(), p.symbol, true, 0.007, cid).ok());
             resolve_records(resolver);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.book_it(c.p);
        const auto resting = fake.resting_algos(c.p.symbol);
        const std::vector<std::pair<std::string, double>> want{{"STOP_MARKET", 64'000},
                                                               {"TAKE_PROFIT_MARKET", 67'000.1}};
        EXPECT_EQ(resting, want);
        const auto b = std::find_if(desk.book.begin(), desk.book.end(),
                                    [&](const auto& x) { return x.symbol == c.p.symbol; });
        ASSERT_NE(b, desk.book.end());
        EXPECT_EQ(b->sl, 64'000);
        EXPECT_EQ(b->tp, 67'000.1);
    }
}

TEST_F(PendingTest, HoldsTheResolverLock) {
    const auto p = planned();
    std::atomic<int> held{-1};
    // The order lookup is answered on the fake's own thread, while the
    // resolution waits for it.
    fake.http().on("GET", "/fapi/v1/order", [&](const fakes::RecordedRequest&) {
        const bool free = journal_.resolve_lock().try_lock();
        if (free) journal_.resolve_lock().unlock();
        held = free ? 0 : 1;
        return fakes::ScriptedResponse{.status = 400,
                                       .body = R"({"code":-2013,"msg":"Order does not exist."})"};
    });
    EXPECT_EQ(resolve(p).outcome, Kind::Unresolved);
    EXPECT_EQ(held.load(), 1);
    EXPECT_TRUE(journal_.resolve_lock().try_lock());
    journal_.resolve_lock().unlock();
}

// Live entries from the command lane, the alert link and the Pine phase run
// on their own threads; on one symbol only the first may reach the exchange.
class ConcurrentEntryTest : public PendingTest {
  public:
    ConcurrentEntryTest() {
        fake.add_symbol({.symbol = "ETHUSDT"});
        fake.set_mark("ETHUSDT", 65'000);
    }
    model::OpenPosition on(const std::string& symbol, const std::string& id) const {
        model::OpenPosition p = planned();
        p.symbol = symbol;
        p.signal_id = id;
        return p;
    }
    Result<model::OpenPosition, LiveOpenError> open(const model::OpenPosition& p) {
        const TradeRequest request{.kind = BotKind::TradingView,
                                   .symbol = p.symbol,
                                   .notional_usdt = 500,
                                   .take_profit = 67'000,
                                   .stop_loss = 64'000,
                                   .mode = model::TradeMode::Live};
        return open_live_entry(trade, config, request, p,
                               LiveBooking{.opened_code = "tvAlertOpened"});
    }
    std::vector<std::string> ids(std::initializer_list<const char*> signal_ids) const {
        std::vector<std::string> out;
        for (const char* id : signal_ids)
            out.push_back(binance::entry_client_id(id, exchange.tickets().part()));
        return out;
    }

    static constexpr const char* kFirst = "manual-tv-0a1b2c3d4e5f60718293a4b5";
    static constexpr const char* kSecond = "manual-tv-ffeeddccbbaa998877665544";
    testing::FixedRisk risk;
    PlanEnv plan{desk, exchange, risk, {}, clock, {}};
    TradeEnv trade{plan, book, journal_, env, closer};
};

TEST_F(ConcurrentEntryTest, SecondEntryOnTheSymbolWaitsAndFindsItHeld) {
    fake.hold_next_order("BTCUSDT");
    std::optional<Result<model::OpenPosition, LiveOpenError>> first, second;
    std::thread a([&] { first = open(on("BTCUSDT", kFirst)); });
    fake.wait_order_held();
    std::thread b([&] { second = open(on("BTCUSDT", kSecond)); });
    // Room for the second entry to reach its checks while the first order
    // is still out; with the symbol locked it waits instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fake.release_held_order();
    a.join();
    b.join();

    ASSERT_TRUE(first->ok()) << first->error().code;
    ASSERT_FALSE(second->ok());
    EXPECT_EQ(second->error().code, "liveSymbolHeld");
    EXPECT_FALSE(second->error().unknown_outcome);
    EXPECT_EQ(fake.opening_client_ids(), ids({kFirst}));
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(desk.book[0].signal_id, kFirst);
    EXPECT_FALSE(journal_.has_records());
}

TEST_F(ConcurrentEntryTest, EntriesOnOtherSymbolsDoNotWait) {
    fake.hold_next_order("BTCUSDT");
    std::optional<Result<model::OpenPosition, LiveOpenError>> first;
    std::thread a([&] { first = open(on("BTCUSDT", kFirst)); });
    fake.wait_order_held();
    // Opens in full while the BTCUSDT order is still out.
    auto other = open(on("ETHUSDT", kSecond));
    fake.release_held_order();
    a.join();

    ASSERT_TRUE(other.ok()) << other.error().code;
    ASSERT_TRUE(first->ok()) << first->error().code;
    EXPECT_EQ(fake.opening_client_ids(), ids({kSecond, kFirst}));
    EXPECT_EQ(desk.book.size(), 2u);
    EXPECT_FALSE(journal_.has_records());
}

// A live entry's position is closed by hand while its protection goes out,
// and the order then lands with a normal answer on the flat symbol: it is
// cancelled at once, nothing more is placed, and the entry is booked as the
// trade it was, closed by that close, never as a position held.
using ClosedMeanwhileTest = ConcurrentEntryTest;

TEST_F(ClosedMeanwhileTest, ProtectionLandingOnAPositionClosedMeanwhileGoesAndIsBookedClosed) {
    struct Case {
        const char* name;
        fakes::OrderPath closed_before;
        size_t placements;  // stop, then a take-profit only while the position was held
        bool target_refused = false;
    };
    // The refused take-profit last: the fake refuses its kind from then on.
    const std::vector<Case> cases = {
        {"before the stop", fakes::OrderPath::Stop, 1},
        {"before the take-profit", fakes::OrderPath::TakeProfit, 2},
        {"before a take-profit then refused", fakes::OrderPath::TakeProfit, 2, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = kFirst + std::to_string(n++);
        fake.http().clear_requests();
        desk.skips.clear();
        fake.fault_next(c.closed_before, fakes::ReplyFault::closed_first());
        if (c.target_refused) fake.refuse_algo_type("TAKE_PROFIT_MARKET");
        auto out = open(on("BTCUSDT", id));
        ASSERT_TRUE(out.ok()) << out.error().code;
        EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
        EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
        EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), c.placements);
        EXPECT_TRUE(desk.book.empty());
        EXPECT_FALSE(journal_.has_records());
        auto rows = store.load_positions(tmp.path());
        ASSERT_TRUE(rows.ok());
        EXPECT_TRUE(rows->empty());
        auto trades = store.list_trades(tmp.path(), 10);
        ASSERT_TRUE(trades.ok());
        ASSERT_EQ(trades->size(), static_cast<size_t>(n));
        auto it = std::find_if(trades->begin(), trades->end(),
                               [&](const auto& r) { return r.signal_id == id; });
        ASSERT_NE(it, trades->end());
        const auto& t = *it;
        EXPECT_TRUE(t.live);
        EXPECT_EQ(t.exit_reason, "exchangeClosed");
        EXPECT_DOUBLE_EQ(t.exit, 65'000);  // the hand close's own fill
    }
    EXPECT_EQ(fake.faults_played(), 3);
}

// The exchange carried an order out and answered it -4116, its client id
// naming an order already there (a copy of the request got there first):
// the order is looked up by that id as one whose answer was lost. An entry's
// fill is protected and booked once, a stop or take-profit found resting is
// the position's own; an entry whose copy ended unfilled opened nothing and
// is refused, its journal record and its client id let go.
using DuplicateIdTest = ConcurrentEntryTest;

TEST_F(DuplicateIdTest, AnOrderAnsweredAsADuplicateIdIsLookedUpByIt) {
    struct Case {
        const char* name;
        fakes::OrderPath path;
        fakes::ReplyFault fault;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"entry carried out", fakes::OrderPath::Entry, fakes::ReplyFault::duplicate(), true},
        {"stop carried out", fakes::OrderPath::Stop, fakes::ReplyFault::duplicate(), true},
        {"take-profit carried out", fakes::OrderPath::TakeProfit, fakes::ReplyFault::duplicate(),
         true},
        {"entry whose copy expired unfilled", fakes::OrderPath::Entry,
         fakes::ReplyFault::duplicate_of_unfilled(), false},
    };
    // A symbol of its own for each, all listed before the first rules read.
    for (size_t i = 0; i < cases.size(); ++i) {
        fake.add_symbol({.symbol = "D" + std::to_string(i) + "USDT"});
        fake.set_mark("D" + std::to_string(i) + "USDT", 65'000);
    }
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol = "D" + std::to_string(n) + "USDT";
        const std::string id = kFirst + std::to_string(n++);
        desk.skips.clear();
        fake.fault_next(c.path, c.fault);
        auto out = open(on(symbol, id));
        EXPECT_EQ(fake.faults_played(), n);
        const std::string client = binance::entry_client_id(id, exchange.tickets().part());
        const auto opening = fake.opening_client_ids();
        EXPECT_EQ(std::count(opening.begin(), opening.end(), client), 1);
        const auto booked = std::count_if(desk.book.begin(), desk.book.end(),
                                          [&](const auto& p) { return p.signal_id == id; });
        EXPECT_FALSE(journal_.has_records());
        if (!c.opens) {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().code, "liveOrderFailed");
            EXPECT_FALSE(out.error().unknown_outcome);
            EXPECT_EQ(booked, 0);
            EXPECT_EQ(fake.position_amt(symbol), 0);
            EXPECT_TRUE(fake.resting_algos(symbol).empty());
            EXPECT_FALSE(exchange.tickets().sent_entry(client));
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.error().code;
        EXPECT_EQ(booked, 1);
        EXPECT_NEAR(out->qty, 0.007, 1e-12);
        EXPECT_NEAR(fake.position_amt(symbol), 0.007, 1e-12);
        using Algo = std::pair<std::string, double>;
        EXPECT_EQ(fake.resting_algos(symbol),
                  (std::vector<Algo>{{"STOP_MARKET", 64'000}, {"TAKE_PROFIT_MARKET", 67'000}}));
        EXPECT_TRUE(out->stop_algo_id);
        EXPECT_TRUE(out->tp_algo_id);
        EXPECT_FALSE(out->unprotected);
        EXPECT_TRUE(exchange.own_order_book().snapshot().owns_order(
            symbol, out->entry_order_id.value_or(0)));
        for (const auto& code : desk.skips) EXPECT_EQ(code, "tvAlertOpened");
    }
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 3u);
}

// While the entry's protection goes out the user closes the position by hand
// and opens one of their own on the same side, of the same size or twice
// it: none of the system's orders stays on the user's position, which is
// reported as not the system's and left as it is, and the entry is booked
// as the trade it was, closed at the user's close.
TEST_F(ClosedMeanwhileTest, ACloseAndReopenByTheUserLeavesNothingOfTheSystemsOnIt) {
    struct Case {
        const char* name;
        fakes::OrderPath reopened_before;
        double times;
    };
    const std::vector<Case> cases = {
        {"before the stop, same size", fakes::OrderPath::Stop, 1},
        {"before the stop, twice the size", fakes::OrderPath::Stop, 2},
        {"before the take-profit, same size", fakes::OrderPath::TakeProfit, 1},
        {"before the take-profit, twice the size", fakes::OrderPath::TakeProfit, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = kFirst + std::to_string(n++);
        desk.skips.clear();
        desk.once.clear();
        desk.book.clear();
        // The user's position of the case before goes, closed by hand.
        if (const double left = fake.position_amt("BTCUSDT"); left != 0)
            (void)fake.user_order("BTCUSDT", left > 0 ? "SELL" : "BUY", std::fabs(left), true);
        fake.fault_next(c.reopened_before, fakes::ReplyFault::closed_and_reopened(c.times));
        auto out = open(on("BTCUSDT", id));
        ASSERT_TRUE(out.ok()) << out.error().code;
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007 * c.times, 1e-12);
        EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
        EXPECT_TRUE(desk.book.empty());
        EXPECT_NE(std::find(desk.skips.begin(), desk.skips.end(), "untrackedExchangePosition"),
                  desk.skips.end());
        auto trades = store.list_trades(tmp.path(), 10);
        ASSERT_TRUE(trades.ok());
        auto it = std::find_if(trades->begin(), trades->end(),
                               [&](const auto& r) { return r.signal_id == id; });
        ASSERT_NE(it, trades->end());
        EXPECT_EQ(it->exit_reason, "exchangeClosed");
        EXPECT_DOUBLE_EQ(it->exit, 65'000);  // the hand close's own fill
        ASSERT_TRUE(it->fill_exit);
        ASSERT_TRUE(it->notional_usdt);
        EXPECT_NEAR(*it->notional_usdt, 65'000 * 0.007, 1e-6);  // the entry's size alone
    }
    EXPECT_EQ(fake.faults_played(), 4);
}

}  // namespace
}  // namespace vorlo::bot::engine
