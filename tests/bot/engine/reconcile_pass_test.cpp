// The venue reconcile pass against the stateful fake Binance: positions the
// exchange closed, lost stops and targets, untracked positions.
#include <gtest/gtest.h>

#include "bot/engine/book.h"
#include "bot/engine/reconcile_pass.h"
#include "exchange/ticket_store.h"
#include "fakes/fake_venues.h"
#include "fakes/temp_dir.h"
#include "live_fixture.h"
#include "store/store.h"

namespace vorlo::bot::engine {
namespace {

using testing::LiveTest;

class ReconcilePassTest : public LiveTest {
  public:
    // A protected live long of 0.007 BTC at 65,000, booked and a minute old.
    model::OpenPosition booked() {
        model::OpenPosition p = open_long();
        EXPECT_TRUE(book.open_position(p));
        clock.advance(60'000);
        return p;
    }
    void pass() { reconcile_venue(renv, "binance", live_positions()); }
    std::vector<model::OpenPosition> live_positions() const {
        std::vector<model::OpenPosition> out;
        for (const auto& p : desk.book)
            if (p.live) out.push_back(p);
        return out;
    }
    std::string status(int64_t id) {
        auto s = exchange.algo_status(cred(), "BTCUSDT", id);
        return s.ok() ? s->status : "?";
    }
    size_t stored_trades() {
        auto rows = store.list_trades(tmp.path(), 100);
        return rows.ok() ? rows->size() : 0;
    }
    uint64_t now() const { return static_cast<uint64_t>(clock.now_ms()); }
    // A booked position whose stop a pass placed anew and was killed before
    // it saved the new id, where Binance refuses a second closing stop: the
    // new stop's id.
    int64_t own_stop_left_unsaved() {
        fake.limit_closing_orders(true);
        booked();
        EXPECT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
        auto orphan = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
        EXPECT_TRUE(orphan.ok());
        desk.skips.clear();
        return orphan.ok() ? orphan->id : 0;
    }
    // That stop is the position's now, and nothing was closed.
    void expect_kept(int64_t orphan) {
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(desk.book[0].stop_algo_id, orphan);
        EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
        EXPECT_EQ(fake.closes_while_protected(), 0);
        EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    }

    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    PositionBook book{desk, store, data_dir, clock};
    InflightJournal journal{data_dir};
    ReconcileEnv renv{journal, env, desk, book};
};

TEST_F(ReconcilePassTest, VenueListKeepsFirstAppearanceThenTheFuturesVenue) {
    auto a = testing::paper_long();
    a.live = true;
    a.exchange_id = "bybit";
    auto b = a;
    b.exchange_id = "binance";
    auto paper = a;
    paper.live = false;
    paper.exchange_id = "okx";
    EXPECT_EQ(reconcile_venues(std::string("okx"), {a, paper, b, a}),
              (std::vector<std::string>{"bybit", "binance", "okx"}));
    EXPECT_EQ(reconcile_venues(std::string("bybit"), {a}), std::vector<std::string>{"bybit"});
    EXPECT_EQ(own_entry_id("binance", "tv-7f3a_9b", exchange::kNoPart), "oetv7f3a9b");
}

TEST_F(ReconcilePassTest, LockedVaultNotesEachPositionOnceAndSendsNothing) {
    auto a = testing::paper_long();
    a.live = true;
    auto b = a;
    b.signal_id = "sig-2";
    desk.locked = true;
    reconcile_venue(renv, "binance", {a, b});
    reconcile_venue(renv, "binance", {a, b});
    EXPECT_EQ(desk.skips, (std::vector<std::string>{"liveVaultLocked", "liveVaultLocked"}));
    EXPECT_EQ(fake.accepted_signed(), 0u);
}

TEST_F(ReconcilePassTest, UnreadableAccountIsNotedOnEveryPass) {
    auto p = booked();
    desk.skips.clear();
    for (int i = 0; i < 2; ++i) {
        fake.refuse_next("GET", "/fapi/v2/account", 400, R"({"code":-1000,"msg":"x"})");
        pass();
    }
    EXPECT_EQ(desk.skips, (std::vector<std::string>{"liveReconcileFailed", "liveReconcileFailed"}));
    EXPECT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(status(*p.stop_algo_id), "NEW");
}

TEST_F(ReconcilePassTest, FiredStopIsSettledOnceFromTheTrades) {
    auto p = booked();
    fake.set_mark("BTCUSDT", 64'000);
    ASSERT_TRUE(fake.trigger_algo(*p.stop_algo_id));
    const size_t orders = fake.http().count("POST", "/fapi/v1/order");
    pass();
    EXPECT_TRUE(desk.book.empty());
    auto rows = store.list_trades(tmp.path(), 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].exit_reason, "sl");
    EXPECT_EQ(status(*p.tp_algo_id), "CANCELED");
    // Settled, not repaired: nothing placed, nothing sent to close.
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), orders);
    pass();
    EXPECT_EQ(stored_trades(), 1u);
}

// Account answers that list no position, one, two or three passes in a row,
// are no proof it closed while no fill closed it and its stop still rests:
// nothing is settled or cancelled. Closed by hand, it is settled at once, at
// that close's own fill.
TEST_F(ReconcilePassTest, EmptyAccountAnswersSettleNothingUntilAFillShowsTheClose) {
    auto p = booked();
    for (int hidden : {1, 2, 3}) {
        SCOPED_TRACE(hidden);
        fake.hide_positions_next(hidden);
        for (int n = 0; n < hidden; ++n) {
            pass();
            ASSERT_EQ(desk.book.size(), 1u);
            EXPECT_EQ(stored_trades(), 0u);
            EXPECT_EQ(status(*p.stop_algo_id), "NEW");
            EXPECT_EQ(status(*p.tp_algo_id), "NEW");
        }
    }
    fake.set_mark("BTCUSDT", 65'300);
    (void)fake.user_order("BTCUSDT", "SELL", p.qty, true);
    pass();
    EXPECT_TRUE(desk.book.empty());
    auto rows = store.list_trades(tmp.path(), 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].exit_reason, "exchangeClosed");
    EXPECT_DOUBLE_EQ((*rows)[0].exit, 65'300);
    EXPECT_EQ(status(*p.stop_algo_id), "CANCELED");
    EXPECT_EQ(status(*p.tp_algo_id), "CANCELED");
}

TEST_F(ReconcilePassTest, LostStopIsPlacedAgainAndStored) {
    auto p = booked();
    ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
    desk.skips.clear();
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    const auto& q = desk.book[0];
    ASSERT_TRUE(q.stop_algo_id);
    EXPECT_NE(*q.stop_algo_id, *p.stop_algo_id);
    EXPECT_EQ(q.tp_algo_id, p.tp_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_NE((*rows)[0].body.find(std::to_string(*q.stop_algo_id)), std::string::npos);
}

TEST_F(ReconcilePassTest, RepairsFollowTheBreakevenAndTheTarget) {
    struct Case {
        const char* name;
        bool breakeven;
        bool cancel_stop;
        double stop_at;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"stop at breakeven", true, true, 65'000, {"liveStopReplaced"}},
        {"only the target", false, false, 64'000, {"liveTakeProfitReplaced"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = booked();
        p.stop_at_breakeven = c.breakeven;
        desk.update_position(p);
        if (c.cancel_stop) {
            ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
        }
        ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.tp_algo_id).ok());
        desk.skips.clear();
        pass();
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{c.stop_at});
        EXPECT_NE(desk.book[0].tp_algo_id, p.tp_algo_id);
        if (!c.cancel_stop) {
            EXPECT_EQ(desk.book[0].stop_algo_id, p.stop_algo_id);
            EXPECT_EQ(desk.skips, c.notes);
        } else {
            EXPECT_EQ(desk.skips,
                      (std::vector<std::string>{"liveStopReplaced", "liveTakeProfitReplaced"}));
        }
        // Flat again for the next case.
        ASSERT_TRUE(exchange.flatten(cred(), "BTCUSDT", true, 0.007).ok());
        ASSERT_TRUE(exchange.cancel_symbol_orders(cred(), "BTCUSDT").ok());
        desk.book.clear();
    }
}

// The entry's take-profit was refused, so the position holds no id of one:
// the pass places it like one gone.
TEST_F(ReconcilePassTest, TargetWhosePlacingWasRefusedIsPlacedAgain) {
    fake.refuse_after("POST", "/fapi/v1/algoOrder", 1, 400,
                      R"({"code":-2021,"msg":"Order would immediately trigger."})");
    auto p = booked();
    ASSERT_FALSE(p.tp_algo_id);
    desk.skips.clear();
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    ASSERT_TRUE(desk.book[0].tp_algo_id);
    EXPECT_EQ(status(*desk.book[0].tp_algo_id), "NEW");
    EXPECT_EQ(desk.book[0].stop_algo_id, p.stop_algo_id);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveTakeProfitReplaced"});
    // Placed, it is not placed again.
    fake.http().clear_requests();
    clock.advance(60'000);
    pass();
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 0u);
}

TEST_F(ReconcilePassTest, StopThatCannotBePlacedAgainIsFlattenedAndSettled) {
    auto p = booked();
    ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
    fake.refuse_algo_type("STOP_MARKET");
    desk.skips.clear();
    pass();
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_TRUE(desk.book.empty());
    EXPECT_EQ(stored_trades(), 1u);
    ASSERT_EQ(desk.lines.size(), 1u);
    EXPECT_NE(desk.lines[0].find("real BTCUSDT position was missing"), std::string::npos);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopLostFlattened"});
    // Exactly what the account held was closed, once.
    const auto closes = fake.http().requests("POST", "/fapi/v1/order");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().param("quantity"), "0.007");
}

// The venue held the stop's placing off for a moment, or failed it without
// saying whether it went through: the stop is placed again (looked up first
// when the outcome was open), and the position is never closed for it.
TEST_F(ReconcilePassTest, StopPlacingHeldOffIsPlacedAgainNeverFlattened) {
    const struct {
        const char* what;
        int status;
        const char* body;
    } cases[] = {
        {"429", 429, R"({"code":-1003,"msg":"Too many requests."})"},
        {"503, outcome unknown", 503,
         R"({"code":-1007,"msg":"Timeout waiting for response from backend server."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = booked();
        ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
        fake.refuse_next("POST", "/fapi/v1/algoOrder", c.status, c.body, "1");
        desk.skips.clear();
        pass();
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
        EXPECT_EQ(fake.position_amt("BTCUSDT"), 0.007);
        EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
        // Flat again for the next case.
        ASSERT_TRUE(exchange.flatten(cred(), "BTCUSDT", true, 0.007).ok());
        ASSERT_TRUE(exchange.cancel_symbol_orders(cred(), "BTCUSDT").ok());
        desk.book.clear();
    }
}

// On a unified-client venue under load the placing never reached the venue:
// it is looked up and placed again, and the position is not closed.
TEST_F(ReconcilePassTest, StopPlacingThatNeverReachedTheVenueIsPlacedAgain) {
    fakes::FakeVenues venues;
    exchange::ExchangeOptions o = options();
    o.venues = &venues;
    exchange::ExchangeManager vexchange{o};
    LiveEnv venv{vexchange, desk, clock, clock, leftovers};
    ReconcileEnv vrenv{journal, venv, desk, book};
    desk.venues = {"gate"};
    constexpr int64_t kStop = 17'000'000'000'000, kTarget = 17'000'000'000'011;
    venues.on_futures_account = [](const Credential&) {
        exchange::FuturesAccount a;
        a.positions.push_back({"BTCUSDT", 0.01, 65'000, 0});
        return exchange::ExResult<exchange::FuturesAccount>(a);
    };
    venues.on_algo_status = [&](const Credential&, std::string_view, int64_t n) {
        return exchange::ExResult<exchange::ProtectiveStatus>(
            exchange::ProtectiveStatus{n == kTarget ? "NEW" : "CANCELED", std::nullopt});
    };
    int placings = 0;
    venues.on_place_protective = [&](const Credential&, std::string_view, double trigger, bool,
                                     bool) -> exchange::ExResult<exchange::ProtectivePlacement> {
        if (placings++ == 0) return binance::BinanceKeyCheckError::network_unavailable();
        return exchange::ProtectivePlacement{17'000'000'100'000, trigger};
    };
    auto p = testing::paper_long(65'000, 64'000, 67'000);
    p.live = true;
    p.exchange_id = "gate";
    p.qty = 0.01;
    p.stop_algo_id = kStop;
    p.tp_algo_id = kTarget;
    p.opened_at = now() - 120'000;
    ASSERT_TRUE(book.open_position(p));
    reconcile_venue(vrenv, "gate", live_positions());
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(desk.book[0].stop_algo_id, 17'000'000'100'000);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    EXPECT_EQ(venues.count("place_protective"), 2u);
    EXPECT_EQ(venues.count("market_order"), 0u);
    EXPECT_TRUE(desk.lines.empty());
}

TEST_F(ReconcilePassTest, PositionsYoungerThanAMinuteAreNotExamined) {
    auto p = booked();
    clock.advance(-60'000);
    ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
    clock.advance(59'999);
    pass();
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());
    clock.advance(1);
    pass();
    EXPECT_EQ(fake.resting_stops("BTCUSDT").size(), 1u);
}

// After a restart no entry of the new process protects a position opened
// before it: a young one whose stop went while the app was down gets its
// stop back at once, not when it is a minute old.
TEST_F(ReconcilePassTest, YoungPositionFromBeforeARestartIsExaminedAtOnce) {
    auto p = booked();
    clock.advance(-60'000);
    ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
    clock.advance(10'000);
    Leftovers restarted_leftovers;
    LiveEnv restarted{exchange, desk, clock, clock, restarted_leftovers};
    ReconcileEnv after{journal, restarted, desk, book};
    const VenuePass out = reconcile_venue(after, "binance", live_positions());
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_FALSE(out.due_ms);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
}

// Stops and take-profits of its own resting on a symbol it holds nothing
// on would close the next position there: the pass cancels them, and only
// them, until they are gone.
TEST_F(ReconcilePassTest, OwnOrdersOnAFlatSymbolAreCancelledUntilGone) {
    auto stop = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    auto target = exchange.place_protective(cred(), "BTCUSDT", 67'000, true, true);
    ASSERT_TRUE(stop.ok() && target.ok());
    const int64_t users = fake.add_foreign_stop("BTCUSDT", "SELL", 63'000, 0.003);
    fake.refuse_next("DELETE", "/fapi/v1/algoOrder", 503, "");
    pass();
    EXPECT_EQ(fake.flat_symbols_with_orders(), std::vector<std::string>{"BTCUSDT"});
    pass();
    EXPECT_TRUE(fake.flat_symbols_with_orders().empty());
    EXPECT_EQ(fake.foreign_touched(), 0);
    EXPECT_EQ(status(users), "NEW");
    // Nothing of its own is left: the user's stop is not read as such.
    fake.http().clear_requests();
    pass();
    EXPECT_EQ(sent("DELETE", "/fapi/v1/algoOrder"), 0u);
}

// The user's stops whose client ids look like the system's (its prefix
// with other letters behind, a leading zero, a copy "r0", Gate's "t-", a
// mirror's owner with the old short form behind it) are not its own: a pass
// over the flat symbol leaves them, and none is kept or cancelled beside
// the system's own stop.
TEST_F(ReconcilePassTest, TheUsersStopsWithIdsLikeOursAreLeftAlone) {
    const char* alike[] = {"op0017672256000000", "op17672256000000r0", "opIwDqzTdowWN1Xz",
                           "t-op17672256000000", "psWlzKqhFXGgRrz7fd89K92"};
    fake.add_symbol({.symbol = "ETHUSDT"});
    std::vector<int64_t> users;
    for (const char* id : alike)
        users.push_back(fake.add_foreign_stop("ETHUSDT", "SELL", 3'000, 0.1, id));
    pass();
    EXPECT_EQ(fake.foreign_touched(), 0);
    auto p = booked();
    for (const char* id : alike)
        users.push_back(fake.add_foreign_stop("BTCUSDT", "SELL", 64'000, 0.003, id));
    auto kept = exchange.keep_own_protective(cred(), "BTCUSDT", true, false, 64'000, 0.1);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->id, p.stop_algo_id);
    EXPECT_EQ(kept->cancelled, 0u);
    EXPECT_EQ(fake.foreign_touched(), 0);
    for (int64_t id : users) {
        auto st = exchange.algo_status(cred(), "", id);
        EXPECT_TRUE(st.ok() && st->status == "NEW") << id;
    }
}

// Stops in the app's very shape that this install never made: another
// install's on the same account (its signal bots' stop and take-profit, its
// mirror's stop under the name of this install's mirror, as a copied data
// folder gives it; keyed with its own part, and unkeyed as an earlier
// version wrote them) and the user's in the earlier decimal form ("op" and 14
// digits ending in 0 or 1). None is taken for the app's: not on a flat
// symbol, beside its stop at the same trigger, when its own stop is put
// back, at the close, or by the mirror's cancel.
TEST_F(ReconcilePassTest, AnotherInstallsStopsAndTheEarlierDecimalShapeAreLeftAlone) {
    const std::string mirror = exchange::mirror_owner("sb_abcdefghijkl");
    // Made by the other install's clock, a moment before this one's first.
    const int64_t theirs = (clock.now_ms() - 5'000) * 10;
    const exchange::OwnTickets other;
    std::vector<std::string> ids = {"op20270102150210", "op20270102150211"};
    for (const exchange::IdPart part : {other.part(), exchange::kNoPart}) {
        ids.push_back(exchange::protective_client_id(theirs, "op", part));
        ids.push_back(exchange::protective_client_id(theirs + 11, "op", part));
        ids.push_back(exchange::protective_client_id(theirs + 20, mirror, part));
    }
    fake.add_symbol({.symbol = "ETHUSDT"});
    std::vector<int64_t> users;
    for (const auto& id : ids)
        users.push_back(fake.add_foreign_stop("ETHUSDT", "SELL", 3'000, 0.1, id));
    pass();
    auto p = booked();
    ASSERT_TRUE(p.stop_algo_id);
    for (const auto& id : ids)
        users.push_back(fake.add_foreign_stop("BTCUSDT", "SELL", 64'000, 0.003, id));
    auto kept = exchange.keep_own_protective(cred(), "BTCUSDT", true, false, 64'000, 0.1);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->id, p.stop_algo_id);
    ASSERT_TRUE(exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id).ok());
    desk.skips.clear();
    pass();
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_NE(desk.book[0].stop_algo_id, p.stop_algo_id);
    auto closed = close_live(env, desk.book[0], "manual", 65'000);
    ASSERT_TRUE(closed.ok()) << closed.error();
    desk.book.clear();
    pass();
    EXPECT_TRUE(exchange.cancel_own_orders(cred(), "BTCUSDT", {}, false, mirror).ok());
    EXPECT_EQ(fake.foreign_touched(), 0);
    EXPECT_TRUE(fake.flat_symbols_with_orders().empty());
    for (int64_t id : users) {
        auto st = exchange.algo_status(cred(), "", id);
        EXPECT_TRUE(st.ok() && st->status == "NEW") << id;
    }
}

TEST_F(ReconcilePassTest, MismatchIsNotedOnceAndLeftAlone) {
    auto p = booked();
    p.direction = signal::Direction::Short;
    desk.update_position(p);
    desk.skips.clear();
    const size_t signed_before = fake.http().count("POST", "/fapi/v1/order");
    pass();
    pass();
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveDirectionMismatch"});
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), signed_before);
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/algoOrder"), 2u);  // the entry's own
}

// What is done with a position no book position holds follows who opened
// it. An entry is the system's own only when this install sent it (its
// client id kept before it went out, in the store too): a second install
// on the same account (the same keys on a computer of its own) names its
// entries in the very same shape, and its position is only reported.
TEST_F(ReconcilePassTest, UntrackedPositionsByWhoOpenedThem) {
    exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir, clock);
    exchange::ExchangeManager other_install{options()};
    // The shape of the system's entry ids: "oe" and 32 hex digits.
    auto hex = [](char c) { return "oe" + std::string(32, c); };
    // The other install's entry may carry the id of one of ours the venue
    // refused: the same alert, traded by both.
    enum class By : uint8_t { Us, OtherInstall, OtherAfterOursRefused, OurEntryThenRestart };
    struct Case {
        const char* name;
        std::string client_id;
        By by;
        bool mirror;
        bool reset_after_fill;
        std::vector<std::string> notes;
        double left;
    };
    const std::vector<Case> cases = {
        {"someone else's", "web_abc", By::Us, false, false, {"untrackedExchangePosition"}, 0.01},
        {"a strategy mirror's", "web_abc", By::Us, true, false, {}, 0.01},
        {"another install's entry",
         hex('a'),
         By::OtherInstall,
         false,
         false,
         {"untrackedExchangePosition"},
         0.01},
        {"another install's entry, ours refused",
         hex('e'),
         By::OtherAfterOursRefused,
         false,
         false,
         {"untrackedExchangePosition"},
         0.01},
        {"own entry the book lost", hex('b'), By::Us, false, false, {"liveOwnEntryFlattened"}, 0},
        {"own entry before a key reset",
         hex('d'),
         By::Us,
         false,
         true,
         {"liveKeyResetUntracked"},
         0.01},
        {"own live entry the book lost, after a restart",
         hex('c'),
         By::OurEntryThenRestart,
         false,
         false,
         {"liveOwnEntryFlattened"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.reset();
        if (c.by == By::OurEntryThenRestart) {
            sig.id = c.client_id.substr(2);
            ASSERT_TRUE(open().ok());
            ASSERT_EQ(fake.opening_client_ids().back(),
                      exchange::entry_client_id(sig.id, exchange.tickets().part()));
            desk.skips.clear();
        } else {
            if (c.by == By::OtherAfterOursRefused) {
                fake.refuse_next("POST", "/fapi/v1/order", 400,
                                 R"({"code":-2019,"msg":"Margin is insufficient."})");
                ASSERT_FALSE(exchange.open_market(cred(), "BTCUSDT", true, 0.01, c.client_id).ok());
            }
            auto& sender = c.by == By::Us ? exchange : other_install;
            ASSERT_TRUE(sender.open_market(cred(), "BTCUSDT", true, 0.01, c.client_id).ok());
        }
        if (c.mirror) desk.mirror = "BTCUSDT";
        if (c.reset_after_fill) desk.reset_at = now() + 1;
        clock.advance(1'000);
        if (c.by == By::OurEntryThenRestart) {
            // The next run knows only what the store kept.
            exchange::ExchangeManager later{options()};
            exchange::keep_tickets_in_store(later.tickets(), store, data_dir, clock);
            LiveEnv later_env{later, desk, clock, clock, leftovers};
            ReconcileEnv later_renv{journal, later_env, desk, book};
            reconcile_venue(later_renv, "binance", {});
        } else {
            reconcile_venue(renv, "binance", {});
        }
        EXPECT_EQ(desk.skips, c.notes);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), c.left, 1e-12);
        if (c.left != 0) {
            ASSERT_TRUE(exchange.flatten(cred(), "BTCUSDT", true, c.left).ok());
        }
    }
}

TEST_F(ReconcilePassTest, UntrackedFillOfAJournalRecordIsAdoptedByTheResolver) {
    model::OpenPosition planned = testing::paper_long(65'000, 64'000, 67'000);
    planned.signal_id = "sigj";
    planned.bot_kind = model::BotKind::TradingView;
    planned.notional_usdt = 500;
    const std::string id = own_entry_id("binance", "sigj", exchange.tickets().part());
    ASSERT_TRUE(
        inflight_file::store(tmp.path(), {InflightEntry::make(planned, id, std::nullopt, now())})
            .ok());
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, id).ok());
    clock.advance(10'000);
    reconcile_venue(renv, "binance", {});
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
    EXPECT_FALSE(journal.has_records());
    EXPECT_EQ(fake.opening_client_ids(), std::vector<std::string>{id});
}

// The venue's recent orders cannot be read: the entry of a journal record
// on the symbol is still the resolver's, adopted and protected, not left
// untracked.
TEST_F(ReconcilePassTest, UntrackedFillOfAJournalRecordIsAdoptedUnreadRecentOrders) {
    model::OpenPosition planned = testing::paper_long(65'000, 64'000, 67'000);
    planned.signal_id = "sigk";
    planned.bot_kind = model::BotKind::TradingView;
    planned.notional_usdt = 500;
    const std::string id = own_entry_id("binance", "sigk", exchange.tickets().part());
    ASSERT_TRUE(
        inflight_file::store(tmp.path(), {InflightEntry::make(planned, id, std::nullopt, now())})
            .ok());
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, id).ok());
    fake.refuse_next("GET", "/fapi/v1/allOrders", 500, "");
    clock.advance(10'000);
    reconcile_venue(renv, "binance", {});
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
}

// The user moves the stop on the exchange's own page: it cancels the app's
// stop and puts in a close-position stop of the user's, and Binance then
// refuses the app's stop (-4130). The user's stop protects the position: it
// stays open, booked and not marked unprotected, the user's stop is left in
// place and that is said once; whether the app ran meanwhile or was started
// again (a manager that never saw the app's stop). Once the user takes their
// stop away, the app's own goes back.
class UsersCloseStopTest : public ReconcilePassTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UsersCloseStopTest, KeepsThePositionOpenUnderTheUsersStop) {
    const bool restarted = GetParam();
    fake.limit_closing_orders(true);
    booked();
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    const int64_t users = fake.add_foreign_close_stop("BTCUSDT", "SELL", 63'500);
    ASSERT_NE(users, 0);
    exchange::ExchangeManager again{options()};
    Leftovers again_leftovers;
    LiveEnv again_env{again, desk, clock, clock, again_leftovers};
    ReconcileEnv again_renv{journal, again_env, desk, book};
    ReconcileEnv& run = restarted ? again_renv : renv;
    desk.skips.clear();
    fake.http().clear_requests();
    for (int i = 0; i < 2; ++i) {
        reconcile_venue(run, "binance", live_positions());
        clock.advance(60'000);
    }
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    for (const auto& q : fake.http().requests("POST", "/fapi/v1/order"))
        EXPECT_NE(q.param("reduceOnly"), "true");
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_FALSE(desk.book[0].unprotected);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveProtectedByUserStop"});
    EXPECT_TRUE(desk.lines.empty());
    EXPECT_EQ(status(users), "NEW");
    EXPECT_EQ(fake.foreign_touched(), 0);
    EXPECT_TRUE(fake.resting_stops("BTCUSDT").empty());

    // The user cancels it on their page (sent from here, as the page would).
    ASSERT_TRUE(again.cancel_algo(cred(), "BTCUSDT", users).ok());
    desk.skips.clear();
    reconcile_venue(run, "binance", live_positions());
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveStopReplaced"});
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(RunningOrRestarted, UsersCloseStopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Restarted" : "Running"; });

// The app's own stop rests (placed before its id was saved), Binance
// refuses another beside it, and the first read of the symbol's stops gets
// no answer: the stop the refusal speaks of is read again, found the app's
// own and kept; nothing is closed.
TEST_F(ReconcilePassTest, OwnStopTheRefusalSpeaksOfIsKeptWhenTheFirstReadFails) {
    const int64_t orphan = own_stop_left_unsaved();
    fake.refuse_next("GET", "/fapi/v1/openAlgoOrders", 503, "");
    pass();
    expect_kept(orphan);
}

// The pass placed a new stop and the app was killed before its id was
// saved: the next pass finds that stop of its own and keeps it. Binance
// refuses a second closing stop, so placing another would have failed and
// closed the position at market.
TEST_F(ReconcilePassTest, OwnStopPlacedBeforeItsIdWasSavedIsKept) {
    const int64_t orphan = own_stop_left_unsaved();
    pass();
    expect_kept(orphan);
}

// An outdated stop of its own rests (placed at another level before a kill):
// the new stop goes first, then the outdated one is cancelled, so the
// position is never without a stop.
TEST_F(ReconcilePassTest, OutdatedOwnStopGoesOnceTheNewOneRests) {
    auto p = booked();
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 63'000, true, false).ok());
    fake.http().clear_requests();
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    std::vector<std::string> order;
    for (const auto& r : fake.http().requests())
        if (r.path == "/fapi/v1/algoOrder" && r.method != "GET") order.push_back(r.method);
    EXPECT_EQ(order, (std::vector<std::string>{"POST", "DELETE"}));
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

// The answer to the replacement stop is lost: the pass leaves the position
// as it is (the stop may rest), and the next pass finds the stop and keeps
// it; no second stop, no close at market.
TEST_F(ReconcilePassTest, LostAnswerOfAReplacementStopIsNeverAStopLost) {
    auto p = booked();
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::dropped());
    // After the two status reads of the pass, every lookup of it gets no
    // answer either.
    fake.refuse_after("GET", "/fapi/v1/algoOrder", 2, 503, "");
    fake.refuse_after("GET", "/fapi/v1/algoOrder", 0, 503, "");
    desk.skips.clear();
    pass();
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    clock.advance(60'000);
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_NE(desk.book[0].stop_algo_id, p.stop_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(fake.closes_while_protected(), 0);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
}

}  // namespace
}  // namespace vorlo::bot::engine

namespace vorlo::bot::engine {
namespace {

// What of the symbol is the position's own, with the user trading it by
// hand beside the app.
class OwnShareTest : public ReconcilePassTest {
  public:
    // The position as the entry books it from its protection.
    model::OpenPosition booked_from(const LiveOpen& opened) {
        model::OpenPosition p = testing::paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.bot_kind = config.kind;
        p.live = true;
        p.entry = opened.fill.avgPrice;
        p.qty = opened.fill.executedQty;
        p.entry_order_id = opened.fill.orderId;
        p.opened_at = now();
        apply_protection(p, opened.protection);
        EXPECT_TRUE(book.open_position(p));
        return p;
    }
    bool noted(std::string_view code) const {
        return std::find(desk.skips.begin(), desk.skips.end(), code) != desk.skips.end();
    }
    std::optional<store::TradeRecord> trade_of(const std::string& id) {
        auto rows = store.list_trades(tmp.path(), 100);
        if (!rows.ok()) return std::nullopt;
        for (const auto& r : *rows)
            if (r.signal_id == id) return r;
        return std::nullopt;
    }
};

// The app's stop filled, and the user opened a position of their own on the
// symbol right after (the same size, twice it, or on the other side): the
// stop-out is booked "sl" at the stop's fill, the app's take-profit goes, and
// nothing of the app's is placed on the user's position.
TEST_F(OwnShareTest, AfterItsStopFiredTheUsersNewPositionGetsNothingOfTheApps) {
    const struct {
        const char* name;
        const char* side;
        double qty;
    } cases[] = {{"same size", "BUY", 0.007},
                 {"twice the size", "BUY", 0.014},
                 {"other side", "SELL", 0.007}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.skips.clear();
        desk.once.clear();
        fake.set_mark("BTCUSDT", 65'000);
        const auto p = booked();
        fake.set_mark("BTCUSDT", 64'000);
        ASSERT_TRUE(fake.trigger_algo(*p.stop_algo_id));
        clock.advance(300);
        fake.set_mark("BTCUSDT", 64'100);
        fake.user_order("BTCUSDT", c.side, c.qty);
        const size_t algos = sent("POST", "/fapi/v1/algoOrder");
        const size_t orders = sent("POST", "/fapi/v1/order");
        pass();
        EXPECT_TRUE(desk.book.empty());
        const auto t = trade_of(p.signal_id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->exit_reason, "sl");
        EXPECT_DOUBLE_EQ(t->exit, 64'000);  // the stop's own fill
        EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
        EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), algos);
        EXPECT_EQ(sent("POST", "/fapi/v1/order"), orders);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), c.side[0] == 'B' ? c.qty : -c.qty, 1e-12);
        EXPECT_TRUE(noted("untrackedExchangePosition"));
        // The user's position goes, by hand, before the next case.
        fake.user_order("BTCUSDT", c.side[0] == 'B' ? "SELL" : "BUY", c.qty, true);
        clock.advance(60'000);
    }
}

// The app's close command on a position its stop already closed, with the
// user's own position on the symbol since: booked "sl", nothing sent.
TEST_F(OwnShareTest, TheCloseCommandNeverClosesTheUsersPositionAfterTheStop) {
    const auto p = booked();
    fake.set_mark("BTCUSDT", 64'000);
    ASSERT_TRUE(fake.trigger_algo(*p.stop_algo_id));
    clock.advance(300);
    fake.user_order("BTCUSDT", "BUY", 0.007);
    const size_t orders = sent("POST", "/fapi/v1/order");
    auto r = close_live(env, p, "manual", 64'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "sl");
    EXPECT_EQ(sent("POST", "/fapi/v1/order"), orders);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
}

// The user closes half of the app's position while its stop is on its way:
// the stop stays on the rest, the half is booked from the user's fill, and
// nothing is reported as not the app's.
TEST_F(OwnShareTest, TheUsersPartialCloseMeanwhileLeavesTheRestProtected) {
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::closed_part(0.5));
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_FALSE(r->protection.closed_meanwhile);
    ASSERT_TRUE(r->protection.stop_id);
    ASSERT_TRUE(r->protection.closed_by_others);
    EXPECT_NEAR(r->protection.closed_by_others->qty, 0.0035, 1e-12);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_FALSE(noted("untrackedExchangePosition"));
    const auto p = booked_from(*r);
    EXPECT_NEAR(p.partial_qty, 0.0035, 1e-12);
    ASSERT_TRUE(p.partial_price);
    EXPECT_DOUBLE_EQ(*p.partial_price, 65'000);
    // A later pass keeps it as it is.
    clock.advance(60'000);
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
}

// With the account's trades unreadable, the user closes and opens the same
// size again while the stop is on its way: nothing more is placed on it, and
// once the trades can be read (within seconds, not at the next minute's
// pass) the position is booked closed at the user's close, the app's stop
// goes and the user's position is reported as not the app's.
TEST_F(OwnShareTest, UnreadableFillsDuringACloseAndReopenAreLookedAtAgainSoon) {
    fake.refuse_until("GET", "/fapi/v1/userTrades", clock.now_ms() + 10'000, 503, "");
    fake.fault_next(fakes::OrderPath::Stop, fakes::ReplyFault::closed_and_reopened(1));
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_TRUE(r->protection.share_unknown);
    EXPECT_FALSE(r->protection.target_id);
    EXPECT_EQ(sent("POST", "/fapi/v1/algoOrder"), 1u);  // the stop alone
    const auto p = booked_from(*r);
    ASSERT_TRUE(env.look_again->due());
    EXPECT_LE(*env.look_again->due(), now() + kLookAgainMs);
    clock.advance(10'000);
    ReconcilePass passes(journal, env, desk, book);
    ASSERT_TRUE(passes.due_ms());
    passes.reconcile_venue("binance", live_positions());
    EXPECT_TRUE(desk.book.empty());
    const auto t = trade_of(p.signal_id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->exit_reason, "exchangeClosed");
    EXPECT_DOUBLE_EQ(t->exit, 65'000);  // the user's close
    EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_TRUE(noted("untrackedExchangePosition"));
    EXPECT_FALSE(env.look_again->due());
}

// Binance refused the stop -4130 (a close-position stop rests, it says) and
// the open conditional orders could not be read: no stop is known to rest, so
// the position shows unprotected, is said so, and is not flattened; the next
// look, within seconds, places its stop once none is read resting.
TEST_F(OwnShareTest, AnUnreadStopSaidToRestIsNoProtection) {
    fake.refuse_next("POST", "/fapi/v1/algoOrder", 400,
                     R"({"code":-4130,"msg":"An open stop or take profit order with )"
                     R"(GTE and closePosition in the direction is existing."})");
    // The entry's own check reads them first.
    fake.refuse_after("GET", "/fapi/v1/openAlgoOrders", 1, 503, "");
    fake.refuse_after("GET", "/fapi/v1/openAlgoOrders", 0, 503, "");
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    EXPECT_TRUE(r->protection.stop_unread);
    EXPECT_FALSE(r->protection.stop_rests());
    EXPECT_TRUE(noted("liveUnprotected"));
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    const auto p = booked_from(*r);
    EXPECT_TRUE(p.unprotected);
    ASSERT_TRUE(env.look_again->due());
    clock.advance(kLookAgainMs);
    pass();
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_FALSE(desk.book[0].unprotected);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
}

// Its stop fired while the conditional orders cannot be read, and the venue
// told what the stop became (as the foreign-fill watch reads it): the close
// is the stop's, booked "sl" at that order's fill.
TEST_F(OwnShareTest, AFiredStopWhoseStatusCannotBeReadIsBookedByItsFill) {
    const auto p = booked();
    fake.set_mark("BTCUSDT", 63'990);
    ASSERT_TRUE(fake.trigger_algo(*p.stop_algo_id));
    exchange.own_order_book().settle_algo("BTCUSDT", *p.stop_algo_id, fake.order_ids().back(),
                                          exchange.now_ms());
    fake.refuse_until("GET", "/fapi/v1/algoOrder", clock.now_ms() + 60'000, 503, "");
    pass();
    EXPECT_TRUE(desk.book.empty());
    const auto t = trade_of(p.signal_id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->exit_reason, "sl");
    EXPECT_DOUBLE_EQ(t->exit, 63'990);
}

// The management's partial take is the position's own close: the user's own
// long opened beside it before the take stays the user's when the close
// command closes what is left of the position.
TEST_F(OwnShareTest, AManagementPartialTakeIsThePositionsOwnClose) {
    auto p = booked();
    fake.user_order("BTCUSDT", "BUY", 0.003);
    p.partial_fraction = 0.5;
    p.partial_price = 66'000;
    fake.set_mark("BTCUSDT", 66'000);
    execute_partial(env, p);
    ASSERT_NEAR(p.partial_qty, 0.003, 1e-12);
    fake.set_mark("BTCUSDT", 65'800);
    auto r = close_live(env, p, "manual", 65'800);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.003, 1e-12);  // the user's
    EXPECT_NEAR(r->exit, (0.003 * 66'000 + 0.004 * 65'800) / 0.007, 1e-6);
}

// A stop answered -4116 (its client id is taken, it says) that did not go
// in is placed again at once under a fresh ticket.
TEST_F(OwnShareTest, AStopAnsweredDuplicateThatIsNotThereGoesAgainAtOnce) {
    fake.refuse_next("POST", "/fapi/v1/algoOrder", 400,
                     R"({"code":-4116,"msg":"ClientOrderId is duplicated."})");
    const int64_t before = clock.now_ms();
    auto r = open();
    ASSERT_TRUE(r.ok()) << r.error().code;
    ASSERT_TRUE(r->protection.stop_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_LT(clock.now_ms() - before, 1'000);
}

}  // namespace
}  // namespace vorlo::bot::engine
