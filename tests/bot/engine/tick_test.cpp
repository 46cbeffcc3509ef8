// The engine's tick on a fake clock: paper positions stepped and closed by
// the close phase and their trades stored, the kill switch, the reconcile
// gate, and the closes on demand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "bot/engine/reconcile_pass.h"
#include "bot/engine/record.h"
#include "engine_fixture.h"
#include "fakes/full_disk.h"

namespace vorlo::bot::engine {
namespace {

using testing::EngineTest;

class TickTest : public EngineTest {
  protected:
    // A live long in the book, checked by the live paths' reconcile pass,
    // whose exchange stop was cancelled while the app was away.
    void lose_the_stop_of_a_live_long() {
        engine.set_reconcile(&live_pass);
        ASSERT_TRUE(engine.book().open_position(open_long()));
        clock.advance(600'000);
        ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    }
    ReconcilePass live_pass{engine.journal(), engine.live(), desk, engine.book()};
    // In-flight entries on Binance in the journal: the reconcile has a venue.
    void journal_entries(size_t n = 1) {
        auto entry = InflightEntry::make(testing::paper_long(), "oe1", std::nullopt, now());
        entry.venue = "binance";
        ASSERT_TRUE(inflight_file::store(tmp.path(), std::vector<InflightEntry>(n, entry)).ok());
    }
};

TEST_F(TickTest, PaperStopIsClosedByTheTickAndItsTradeStored) {
    open_paper(65'000, 64'000, 67'000);
    next_tick_at(65'500);
    engine.tick();
    ASSERT_EQ(desk.book.size(), 1u);  // stepped, still open
    EXPECT_TRUE(trades().empty());

    next_tick_at(63'900);
    engine.tick();
    EXPECT_TRUE(desk.book.empty());
    auto t = trades();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].exit_reason, "sl");
    // Watched a moment ago: the stop fills at its own level.
    EXPECT_DOUBLE_EQ(t[0].exit, 64'000);
    EXPECT_FALSE(t[0].live);
}

TEST_F(TickTest, PriceThatIsNoPriceLeavesThePositionAlone) {
    open_paper(65'000, 64'000, 67'000);
    for (double bad : {0.0, -1.0}) {
        next_tick_at(bad);
        engine.tick();
        EXPECT_EQ(desk.book.size(), 1u) << bad;
    }
    EXPECT_TRUE(trades().empty());
    EXPECT_TRUE(desk.marks.empty());
}

TEST_F(TickTest, UntouchedPaperPositionIsNotClaimedButTouchedOncePerMinute) {
    auto p = open_paper(65'000, 64'000, 67'000);
    next_tick_at(65'100);
    engine.tick();
    // First look: lastSeenMs moves to now and is stored.
    ASSERT_EQ(desk.book.size(), 1u);
    const uint64_t seen = desk.book[0].last_seen_ms;
    EXPECT_EQ(seen, now());
    next_tick_at(65'200, 10'000);
    engine.tick();
    EXPECT_EQ(desk.book[0].last_seen_ms, seen);
    EXPECT_TRUE(desk.claims.empty());
    next_tick_at(65'200, 60'000);
    engine.tick();
    EXPECT_EQ(desk.book[0].last_seen_ms, now());
}

// Many positions on many symbols: the tick prices them with one request per
// market of the venue, not one per symbol, and each still closes at its own
// symbol's price.
TEST_F(TickTest, ATickPricesItsSymbolsInOneRequestPerMarket) {
    const std::vector<std::string> symbols = {"BTCUSDT", "ETHUSDT", "SOLUSDT"};
    for (size_t i = 0; i < symbols.size(); ++i) {
        fake.add_symbol({.symbol = symbols[i]});
        fake.set_mark(symbols[i], 100);
        auto p = testing::paper_long(100, 99, 120);
        p.signal_id = "sig-" + std::to_string(i);
        p.symbol = symbols[i];
        p.opened_at = now();
        ASSERT_TRUE(engine.book().open_position(p));
    }
    fake.set_mark("ETHUSDT", 98.9);
    clock.advance(6'000);
    fake.http().clear_requests();
    engine.tick();
    for (const char* path : {"/api/v3/ticker/price", "/fapi/v1/ticker/price"}) {
        const auto asked = fake.http().requests("GET", path);
        ASSERT_EQ(asked.size(), 1u) << path;
        EXPECT_EQ(asked[0].param("symbol"), "") << path;
    }
    ASSERT_EQ(trades().size(), 1u);
    EXPECT_EQ(trades()[0].signal_id, "sig-1");
    EXPECT_EQ(trades()[0].exit_reason, "sl");
    EXPECT_EQ(desk.book.size(), 2u);
}

int count_commit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
}

TEST_F(TickTest, OneTickStoresItsPaperWritesInOneCommit) {
    open_paper(65'000, 64'000, 67'000, "sig-1");
    open_paper(65'000, 60'000, 70'000, "sig-2");
    open_paper(65'000, 60'000, 70'000, "sig-3");
    int commits = 0;
    ASSERT_TRUE(store
                    .with_connection(tmp.path(),
                                     [&](store::Db& db) -> Status {
                                         sqlite3_commit_hook(db.handle(), count_commit, &commits);
                                         return {};
                                     })
                    .ok());
    next_tick_at(63'900);
    engine.tick();
    // sig-1 closed at its stop, the other two looked at and rewritten.
    EXPECT_EQ(commits, 1);
    ASSERT_EQ(trades().size(), 1u);
    EXPECT_EQ(trades()[0].signal_id, "sig-1");
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& r : *rows)
        EXPECT_EQ(Json::parse(r.body).at("lastSeenMs").get<uint64_t>(), now()) << r.signal_id;
}

TEST_F(TickTest, HeldClaimLeavesAnExitForTheNextTick) {
    open_paper(65'000, 64'000, 67'000);
    desk.claims.push_back("sig-1|futures");  // a user close is running
    next_tick_at(63'000);
    engine.tick();
    EXPECT_EQ(desk.book.size(), 1u);
    desk.claims.clear();
    next_tick_at(63'000);
    engine.tick();
    EXPECT_TRUE(desk.book.empty());
    EXPECT_EQ(trades().size(), 1u);
}

struct KillCase {
    double today_pnl;
    bool trips;
};

class KillSwitchTest : public EngineTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillSwitchTest, PaperBalanceAndLimit) {
    // A trade closed today with the case's P&L.
    auto closed = testing::paper_long(100, 95, 110);
    closed.signal_id = "done";
    auto rec = trade_record(closed, "sl", 95, now());
    rec.pnl_quote = rec.pnl_usdt = GetParam().today_pnl;
    ASSERT_TRUE(store.settle_close(tmp.path(), rec, "done", "futures").ok());

    desk.running = {model::BotKind::Futures};
    open_paper(65'000, 64'000, 67'000);
    next_tick_at(65'000);
    engine.tick();
    EXPECT_EQ(desk.trips, GetParam().trips ? 1 : 0);
    EXPECT_EQ(desk.book.empty(), GetParam().trips);
    if (GetParam().trips) {
        auto t = trades();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_TRUE(t[0].exit_reason == "dailyStop" || t[1].exit_reason == "dailyStop");
        // Later the same day: a new position is closed again, nothing re-tripped.
        open_paper(65'000, 64'000, 67'000, "sig-2");
        next_tick_at(65'000);
        engine.tick();
        EXPECT_TRUE(desk.book.empty());
        EXPECT_EQ(desk.trips, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, KillSwitchTest,
                         ::testing::Values(KillCase{-29.99, false}, KillCase{-30, true},
                                           KillCase{-100, true}));

// A close the store refused still counts toward the day's loss, on the
// paper book and the live one: the switch trips on the next tick while the
// disk stays full, and the close counts once after the store took it.
class KillSwitchUnbooked : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KillSwitchUnbooked, TripsOnACloseTheStoreRefused) {
    const bool live = GetParam();
    if (live) {
        desk.configs.push_back(config);
        desk.running = {config.kind};
        fake.set_wallet(1'000);
    } else {
        desk.running = {model::BotKind::Futures};
    }
    auto p = open_paper(65'000, 64'000, 67'000);
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    auto rec = trade_record(p, "sl", 64'000, now());
    rec.live = live;
    rec.pnl_quote = rec.pnl_usdt = -40;  // beyond 3 % of 1,000
    engine.book().close_with_record(p, rec);
    ASSERT_EQ(engine.book().unsettled(), 1u);
    const uint64_t today = now() / 86'400'000 * 86'400'000;
    EXPECT_EQ(engine.book().pnl_closed_since(live, today).value_or(0), -40);
    EXPECT_EQ(engine.book().pnl_closed_since(!live, today).value_or(1), 0);

    clock.advance(4'000);
    engine.tick();
    EXPECT_EQ(desk.trips, 1);
    EXPECT_TRUE(desk.running.empty());

    disk.make_room();
    engine.book().retry_unsettled();
    EXPECT_EQ(engine.book().unsettled(), 0u);
    EXPECT_EQ(engine.book().pnl_closed_since(live, today).value_or(0), -40);
}

INSTANTIATE_TEST_SUITE_P(Books, KillSwitchUnbooked, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Live" : "Paper"; });

TEST_F(TickTest, ZeroBalanceNeverTrips) {
    risk.bal = 0;
    desk.running = {model::BotKind::Futures};
    auto closed = testing::paper_long(100, 95, 110);
    auto rec = trade_record(closed, "sl", 95, now());
    rec.pnl_quote = rec.pnl_usdt = -1e6;
    ASSERT_TRUE(store.settle_close(tmp.path(), rec, "x", "futures").ok());
    engine.tick();
    EXPECT_EQ(desk.trips, 0);
}

TEST(Regime, FromTheReading) {
    using market::model::BtcMacro;
    const auto of = [](bool veto, std::string pulse) {
        BtcMacro m;
        m.btcd_veto_long = veto;
        m.pulse_alert = std::move(pulse);
        return regime_of(Result<BtcMacro>(m));
    };
    EXPECT_EQ(of(false, ""), 0);
    EXPECT_EQ(of(true, ""), 1);
    EXPECT_EQ(of(false, "DumPing"), 1);
    EXPECT_EQ(of(false, "dumping "), 0);
    EXPECT_EQ(regime_of(Result<BtcMacro>::err("btcMacroRefused|x")), 2);
}

TEST_F(TickTest, TickStoresTheRegime) {
    engine.tick();
    EXPECT_EQ(desk.regime, 2);  // unreadable reading
    market::model::BtcMacro calm;
    btc_reading = calm;
    engine.tick();
    EXPECT_EQ(desk.regime, 0);
}

struct RecordingReconcile final : VenueReconcile {
    std::vector<std::string> runs;
    std::vector<std::string> venues(const std::optional<std::string>& futures,
                                    const std::vector<model::OpenPosition>&) override {
        if (futures) return {*futures};
        return {};
    }
    VenuePass reconcile_venue(const std::string& venue,
                              const std::vector<model::OpenPosition>&) override {
        runs.push_back(venue);
        VenuePass out{.reached = reached, .incomplete = incomplete, .due_ms = due_ms};
        return out;
    }
    bool reached = true;
    bool incomplete = false;
    std::optional<uint64_t> due_ms;
};

TEST_F(TickTest, ReconcileRunsForJournalVenuesAtMostOnceAMinute) {
    RecordingReconcile rec;
    engine.set_reconcile(&rec);
    engine.tick();
    EXPECT_TRUE(rec.runs.empty());  // nothing live, nothing journaled

    journal_entries(2);
    engine.tick();
    EXPECT_EQ(rec.runs, std::vector<std::string>{"binance"});
    clock.advance(59'999);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 1u);
    clock.advance(1);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 2u);
}

TEST_F(TickTest, PassThatCouldNotReachTheVenueLeavesTheGateOpen) {
    RecordingReconcile rec;
    engine.set_reconcile(&rec);
    journal_entries();
    rec.reached = false;  // vault locked
    engine.tick();
    clock.advance(4'000);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 2u);
    rec.reached = true;
    clock.advance(4'000);
    engine.tick();
    clock.advance(4'000);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 3u);
    // An unlock asks for the next pass at once, gate or not.
    engine.request_reconcile();
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 4u);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 4u);
}

// Restarted with the vault locked and unlocked seconds later: the stop
// cancelled while the app was down is back on the first tick after.
TEST_F(TickTest, LostStopIsReplacedOnTheFirstTickAfterTheUnlock) {
    lose_the_stop_of_a_live_long();
    desk.locked = true;
    engine.tick();
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveVaultLocked"});
    desk.locked = false;
    clock.advance(4'000);
    engine.tick();
    EXPECT_FALSE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_NE(std::find(desk.skips.begin(), desk.skips.end(), "liveStopReplaced"),
              desk.skips.end());
}

// A pass cut short by an error is run again after 2 s, 4 s, 8 s... (one
// tick a second here), and a pass that skipped a young position runs again
// once it is old enough, both before the minute's gate opens.
TEST_F(TickTest, APassCutShortOrWithAYoungPositionIsRunAgainBeforeTheGate) {
    RecordingReconcile rec;
    engine.set_reconcile(&rec);
    journal_entries();
    const uint64_t t0 = now();
    rec.incomplete = true;
    std::vector<uint64_t> at;
    for (int s = 0; s < 50; ++s) {
        const size_t before = rec.runs.size();
        engine.tick();
        if (rec.runs.size() > before) at.push_back(now() - t0);
        clock.advance(1'000);
    }
    EXPECT_EQ(at, (std::vector<uint64_t>{0, 2'000, 6'000, 14'000, 30'000}));
    // A complete pass: back to the minute, the waits start again at 2 s.
    rec.incomplete = false;
    clock.advance(40'000);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 6u);
    clock.advance(4'000);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 6u);

    // Young position: due at its age, long before the gate.
    clock.advance(60'000);
    rec.due_ms = now() + 10'000;
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 7u);
    rec.due_ms.reset();
    clock.advance(9'999);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 7u);
    clock.advance(1);
    engine.tick();
    EXPECT_EQ(rec.runs.size(), 8u);
}

// The stop of a position 50 s old at the unlock: the first pass skips it for
// its age, and it is back within seconds of turning 60 s, not a minute later.
TEST_F(TickTest, YoungPositionsLostStopIsBackSoonAfterItReachesTheAge) {
    ReconcilePass pass{engine.journal(), engine.live(), desk, engine.book()};
    engine.set_reconcile(&pass);
    auto p = open_long();
    ASSERT_TRUE(engine.book().open_position(p));
    const uint64_t opened = now();
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    clock.advance(50'000);
    engine.request_reconcile();  // the unlock
    engine.tick();
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());  // too young to be judged
    while (now() < opened + 70'000 && fake.resting_stops("BTCUSDT").empty()) {
        clock.advance(4'000);
        engine.tick();
    }
    EXPECT_FALSE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_LE(now(), opened + 60'000 + 4'000);
}

// The venue answers the account read, or the stop's status, 503 for 6.2 s
// after the unlock: the unlock's protection tries again on its own short
// schedule, not on the backoff of the 4 s tick, so the stop is back soon
// after the venue answers. An unreadable account is noted by the unlock's
// pass, not by each retry.
class RetryAfterUnlock : public TickTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RetryAfterUnlock, AFailedPassAfterTheUnlockIsRetriedWithinSeconds) {
    lose_the_stop_of_a_live_long();
    const int64_t unlocked = clock.now_ms();
    const int64_t back = unlocked + 6'200;
    fake.refuse_until("GET", GetParam(), back, 503, "<html>unavailable</html>");
    engine.request_reconcile();
    // The engine task's turns, each when it is due on the injected clock.
    for (int64_t wait = 0; clock.now_ms() < unlocked + 60'000; clock.advance(wait)) {
        wait = engine.turn();
        if (!fake.resting_stops("BTCUSDT").empty()) break;
    }
    EXPECT_FALSE(fake.resting_stops("BTCUSDT").empty());
    EXPECT_LE(clock.now_ms(), back + 1'500);
    EXPECT_LE(std::count(desk.skips.begin(), desk.skips.end(), "liveReconcileFailed"), 1);
}

INSTANTIATE_TEST_SUITE_P(AccountAndStopStatus, RetryAfterUnlock,
                         ::testing::Values("/fapi/v2/account", "/fapi/v1/algoOrder"));

TEST_F(TickTest, CloseNowOfAnUnknownPositionDoesNothing) {
    open_paper(65'000, 64'000, 67'000);
    engine.closer().close_now("other", model::BotKind::Futures, "manual");
    engine.closer().close_now("sig-1", model::BotKind::Pine, "manual");
    engine.closer().force_close_kinds("remoteKill", {});
    EXPECT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.skips.empty());
    engine.closer().close_now("sig-1", model::BotKind::Futures, "manual");
    EXPECT_TRUE(desk.book.empty());
    ASSERT_EQ(trades().size(), 1u);
    EXPECT_EQ(trades()[0].exit_reason, "manual");
}

TEST_F(TickTest, FundingOfPaperAlertPositions) {
    auto p = testing::paper_long(100, 95, 110);
    p.bot_kind = model::BotKind::TradingView;
    p.opened_at = now() - 10'000;
    funding_rows = {
        {p.opened_at, 0.5}, {p.opened_at + 1, 0.0001}, {now(), 0.0002}, {now() + 1, 0.7}};
    auto [status, sum] = engine.closer().funding_over(p, now());
    EXPECT_EQ(status, FundingStatus::Known);
    EXPECT_NEAR(sum, 0.0003, 1e-12);

    // Fifty full pages that never reach the close: unreadable.
    funding_rows.clear();
    for (uint64_t i = 1; i <= 50 * 200 + 5; ++i) funding_rows.push_back({p.opened_at + i, 0});
    const uint64_t far = p.opened_at + 50 * 200 + 5;
    funding_calls = 0;
    EXPECT_EQ(engine.closer().funding_over(p, far).first, FundingStatus::Unreadable);
    EXPECT_EQ(funding_calls, 50);

    // A pump position is closed without asking.
    funding_calls = 0;
    p.bot_kind = model::BotKind::Pump;
    engine.closer().close_position(p, "tp", 110);
    EXPECT_EQ(funding_calls, 0);
}

}  // namespace
}  // namespace vorlo::bot::engine
