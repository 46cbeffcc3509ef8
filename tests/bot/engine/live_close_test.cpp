// Live closes, settlement, leftover orders, breakeven moves and partial
// takes against the stateful fake Binance.
#include <gtest/gtest.h>

#include "live_fixture.h"

namespace vorlo::bot::engine {
namespace {

using testing::Desk;
using testing::LiveTest;

class LiveCloseTest : public LiveTest {
  public:
    // A protected live long of 0.007 BTC at 65,000 as the book holds it.
    model::OpenPosition opened() {
        model::OpenPosition p = open_long();
        clock.advance(60'000);
        return p;
    }
    size_t algo_rows(const std::string& status) {
        size_t n = 0;
        for (int64_t id : {stop, target}) {
            auto s = exchange.algo_status(cred(), "BTCUSDT", id);
            if (s.ok() && s->status == status) ++n;
        }
        return n;
    }
    // Of the position's own stop and target, those with that status.
    size_t algo_rows(const model::OpenPosition& p, const std::string& status) {
        stop = p.stop_algo_id.value_or(0);
        target = p.tp_algo_id.value_or(0);
        return algo_rows(status);
    }
    int64_t stop = 0, target = 0;
};

TEST_F(LiveCloseTest, CloseIsConfirmedFlatAndSettledFromTheTrades) {
    auto p = opened();
    stop = *p.stop_algo_id;
    target = *p.tp_algo_id;
    fake.set_mark("BTCUSDT", 66'000);
    auto r = close_live(env, p, "manual", 66'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_DOUBLE_EQ(r->entry, 65'000);
    EXPECT_DOUBLE_EQ(r->exit, 66'000);
    ASSERT_TRUE(r->fill_exit);
    ASSERT_TRUE(r->commission_usdt);
    EXPECT_NEAR(*r->commission_usdt, (65'000 + 66'000) * 0.007 * 0.0004, 1e-9);
    EXPECT_NEAR(r->pnl_quote, 0.007 * 1'000 - *r->commission_usdt, 1e-9);
    EXPECT_TRUE(r->live);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(algo_rows("NEW"), 0u);  // stop and target cancelled
    EXPECT_TRUE(desk.skips.empty());
}

// The close went through but its answer was lost (the connection closed,
// or the answer came after the time-out was given up on): the account read
// that follows every close confirms it, and the trade keeps the reason it
// was closed for and its real exit price from the fills.
TEST_F(LiveCloseTest, CloseWhoseAnswerWasLostIsConfirmedOnTheAccount) {
    auto p = opened();
    fake.set_mark("BTCUSDT", 66'000);
    fake.fault_next(fakes::OrderPath::Close, fakes::ReplyFault::dropped());
    auto r = close_live(env, p, "manual", 65'500);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fake.faults_played(), 1);
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_DOUBLE_EQ(r->exit, 66'000);
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), 2u);  // the entry and one close
}

// The close is refused for a moment (never carried out: 429 with its
// Retry-After, or a 503 twice), or carried out only after the client gave up
// on it: it is sent again until done, never before the wait the refusal
// asked for is over, a late one is awaited on the account, and only one ever
// fills. A second close refused because the late first one filled just
// before it came is no failure: the account shows flat, and the trade is
// booked with the first close's fill.
TEST_F(LiveCloseTest, CloseRefusedForAMomentOrLateIsDoneOnce) {
    using namespace std::chrono_literals;
    using fakes::ReplyFault;
    http::Client quick({.total_timeout = 400ms});
    // Waits as the app would; a held request lands from the second wait on.
    struct LandsAfterOne final : Sleeper {
        fakes::FakeBinance& fake;
        fakes::FakeClock& clock;
        int waits = 0;
        LandsAfterOne(fakes::FakeBinance& f, fakes::FakeClock& c) : fake(f), clock(c) {}
        void sleep_ms(int64_t ms) override {
            if (++waits > 1) fake.wait_late_executions();
            clock.sleep_ms(ms);
        }
    };
    const struct {
        const char* what;
        ReplyFault fault;
        int times;
        size_t sent;       // closes that went out
        int64_t after_ms;  // the filled close went out no sooner than this
    } cases[] = {
        {"429 with Retry-After", ReplyFault::refused(429, "1"), 1, 2, 1'000},
        {"Binance's own 429 asking for 30 s", ReplyFault::venue_rate_limit("30"), 1, 2, 30'000},
        {"503 twice", ReplyFault::refused(503), 2, 3, 0},
        {"carried out late", ReplyFault::late_execution(1200ms), 1, 1, 0},
        {"carried out as the second one comes, which is refused", ReplyFault::lands_with_next(), 1,
         2, 0},
    };
    int played = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.set_mark("BTCUSDT", 65'000);
        auto p = opened();
        fake.set_mark("BTCUSDT", 66'000);
        LandsAfterOne sleeper{fake, clock};
        exchange::ExchangeOptions o = options();
        o.transport = &quick;
        o.sleeper = &sleeper;
        exchange::ExchangeManager closing(o);
        LiveEnv close_env{closing, desk, sleeper, clock, leftovers};
        fake.http().clear_requests();
        for (int i = 0; i < c.times; ++i) fake.fault_next(fakes::OrderPath::Close, c.fault);
        played += c.times;
        const uint64_t start = static_cast<uint64_t>(clock.now_ms());
        auto r = close_live(close_env, p, "manual", 65'000);
        fake.wait_late_executions();
        EXPECT_EQ(fake.faults_played(), played);
        EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
        size_t sent = 0;
        for (const auto& q : fake.http().requests("POST", "/fapi/v1/order"))
            if (q.param("reduceOnly") == "true") ++sent;
        EXPECT_EQ(sent, c.sent);
        std::vector<uint64_t> closes;  // times of the closing fills
        auto trades = exchange.user_trades(cred(), "BTCUSDT", start);
        ASSERT_TRUE(trades.ok());
        for (const auto& t : *trades)
            if (t.side == exchange::TradeSide::Sell && t.time >= start) closes.push_back(t.time);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_GE(closes[0], start + static_cast<uint64_t>(c.after_ms));
        if (!r.ok()) {
            ADD_FAILURE() << r.error();
            continue;
        }
        EXPECT_EQ(r->exit_reason, "manual");
        EXPECT_DOUBLE_EQ(r->exit, 66'000);   // the close's own fill, not the reference
        EXPECT_EQ(algo_rows(p, "NEW"), 0u);  // its stop and target cancelled
    }
}

TEST_F(LiveCloseTest, PositionTheExchangeClosedIsSettledWithoutAnOrder) {
    auto p = opened();
    fake.set_mark("BTCUSDT", 64'000);
    ASSERT_TRUE(fake.trigger_algo(*p.stop_algo_id));
    const size_t orders = fake.http().count("POST", "/fapi/v1/order");
    auto r = close_live(env, p, "tp", 64'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "sl");
    EXPECT_DOUBLE_EQ(r->exit, 64'000);
    ASSERT_TRUE(r->fill_exit);  // the stop's fill, read from the account's trades
    EXPECT_DOUBLE_EQ(*r->fill_exit, 64'000);
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), orders);
}

TEST_F(LiveCloseTest, OneEmptyAccountAnswerIsNotTakenAsClosed) {
    auto p = opened();
    fake.hide_positions_next(1);
    auto r = close_live(env, p, "manual", 65'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "manual");  // closed by us, not "exchangeClosed"
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

// Two account answers in a row list no position while it is held, and no
// fill closed it: the close is not settled as one the exchange made, nothing
// is cancelled, and the next close finds it and closes it.
TEST_F(LiveCloseTest, EmptyAccountAnswersWithoutAFillThatClosedItAreNotTakenAsClosed) {
    auto p = opened();
    fake.hide_positions_next(2);
    auto r = close_live(env, p, "manual", 65'000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "liveCloseFailed");
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    EXPECT_EQ(algo_rows(p, "NEW"), 2u);
    r = close_live(env, p, "manual", 65'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

// The read that should confirm an empty answer fails: it is read again, and
// the position found still held is closed, not left as unconfirmed.
TEST_F(LiveCloseTest, ACheckOfAnEmptyAccountAnswerThatFailsIsReadAgain) {
    auto p = opened();
    fake.hide_positions_next(1);
    fake.refuse_after("GET", "/fapi/v2/account", 1, 503, "");
    auto r = close_live(env, p, "manual", 65'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->exit_reason, "manual");
    EXPECT_EQ(fake.position_amt("BTCUSDT"), 0);
}

TEST_F(LiveCloseTest, RefusalsLeaveThePositionAlone) {
    auto p = opened();
    const size_t orders = fake.http().count("POST", "/fapi/v1/order");
    struct Case {
        const char* name;
        std::function<void(model::OpenPosition&, Desk&)> arrange;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"opened at the key reset",
         [](model::OpenPosition& q, Desk& d) { d.reset_at = q.opened_at; }, "liveKeyReplacedHeld"},
        {"vault locked", [](model::OpenPosition&, Desk& d) { d.locked = true; }, "liveVaultLocked"},
        {"other side",
         [](model::OpenPosition& q, Desk&) { q.direction = signal::Direction::Short; },
         "liveDirectionMismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::OpenPosition q = p;
        desk.reset();
        c.arrange(q, desk);
        auto r = close_live(env, q, "manual", 65'000);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.code);
    }
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), orders);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    desk.reset();
    desk.reset_at = p.opened_at - 1;  // a reset before the opening does not hold it
    EXPECT_TRUE(close_live(env, p, "manual", 65'000).ok());
}

TEST_F(LiveCloseTest, LeftoversAreRememberedAndRetried) {
    auto p = opened();
    for (int i = 0; i < 3; ++i) fake.refuse_next("GET", "/fapi/v1/openAlgoOrders", 503, "");
    const int64_t start = clock.now_ms();
    cancel_leftovers(env, cred(), p);
    EXPECT_EQ(clock.now_ms() - start, 2'000);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveLeftoverOrders"});
    EXPECT_EQ(leftovers.count_for(p.bot_kind), 2u);
    // Orders gone meanwhile are not asked for again.
    (void)exchange.cancel_algo(cred(), "BTCUSDT", *p.stop_algo_id);
    fake.http().clear_requests();
    retry_leftovers(env, cred());
    EXPECT_EQ(leftovers.count_for(p.bot_kind), 0u);
    EXPECT_EQ(fake.http().count("DELETE", "/fapi/v1/algoOrder"), 1u);
    auto tp = exchange.algo_status(cred(), "BTCUSDT", *p.tp_algo_id);
    ASSERT_TRUE(tp.ok());
    EXPECT_EQ(tp->status, "CANCELED");
}

// The leftovers outlive the run where a shelf keeps them: written after
// each change, read back by the next run's list before its first use.
TEST_F(LiveCloseTest, LeftoversAreKeptAcrossARestart) {
    std::optional<std::string> shelf;
    const LeftoverShelf kept{[&] { return shelf; }, [&](const std::string& t) { shelf = t; }};
    {
        Leftovers run(kept);
        run.add({"woo", "BTCUSDT", {17000000000000, 17000000000011}, model::BotKind::TradingView});
        run.add({"okx", "ETHUSDT", {}, model::BotKind::Pine});
    }
    EXPECT_EQ(shelf, R"({"leftovers":[{"exchangeId":"woo","symbol":"BTCUSDT","ids":)"
                     R"([17000000000000,17000000000011],"botKind":"tradingview"},)"
                     R"({"exchangeId":"okx","symbol":"ETHUSDT","ids":[],"botKind":"pine"}]})");
    Leftovers next(kept);
    EXPECT_EQ(next.count_for(model::BotKind::TradingView), 2u);
    EXPECT_EQ(next.venues(), (std::vector<std::string>{"woo", "okx"}));
    next.settle(next.on("okx").front(), {});
    EXPECT_EQ(read_leftovers(*shelf)->size(), 1u);
    // A text that is no list of them reads as none kept.
    shelf = R"({"leftovers":[{"symbol":"BTCUSDT"}]})";
    EXPECT_TRUE(Leftovers(kept).on("woo").empty());

    // A shelf that cannot be read for a while is not written over: what it
    // keeps comes back, with what was added meanwhile, once it reads again.
    shelf = leftovers_text({{"woo", "BTCUSDT", {17000000000000}, model::BotKind::TradingView}});
    const std::string before = *shelf;
    bool readable = false;
    const LeftoverShelf flaky{
        [&]() -> Result<std::optional<std::string>> {
            if (!readable) return Result<std::optional<std::string>>::err("storeReadFailed");
            return shelf;
        },
        [&](const std::string& t) { shelf = t; }};
    Leftovers later(flaky);
    later.add({"okx", "ETHUSDT", {17000000000021}, model::BotKind::Pine});
    EXPECT_TRUE(later.on("woo").empty());
    EXPECT_EQ(shelf, before);
    readable = true;
    EXPECT_EQ(later.venues(), (std::vector<std::string>{"woo", "okx"}));
    later.add({"bitget", "BTCUSDT", {17000000000031}, model::BotKind::TradingView});
    EXPECT_EQ(read_leftovers(*shelf)->size(), 3u);
}

// The close cancels its own stop and take-profit, never the user's stop on
// the symbol.
TEST_F(LiveCloseTest, CloseCancelsOnlyItsOwnOrders) {
    auto p = opened();
    const int64_t users = fake.add_foreign_stop("BTCUSDT", "SELL", 63'000, 0.003);
    auto r = close_live(env, p, "manual", 65'000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fake.flat_symbols_with_orders().empty());
    EXPECT_EQ(fake.foreign_touched(), 0);
    auto kept = exchange.algo_status(cred(), "BTCUSDT", users);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, "NEW");
}

// A symbol traded again: only the remembered orders go, not the new
// position's stop.
TEST_F(LiveCloseTest, LeftoversOnASymbolInUseAgainCancelOnlyTheRemembered) {
    auto p = opened();
    // The earlier position's stop, still resting.
    auto old = exchange.place_protective(cred(), "BTCUSDT", 63'000, true, false);
    ASSERT_TRUE(old.ok());
    leftovers.add({"binance", "BTCUSDT", {old->id}, p.bot_kind});
    retry_leftovers(env, cred(), {"BTCUSDT"});
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_TRUE(leftovers.on("binance").empty());
}

TEST_F(LiveCloseTest, SettlementFallsBackWhenTradesCannotBeRead) {
    auto p = opened();
    p.partial_price = 66'000;
    p.partial_qty = 0.002;
    fake.refuse_next("GET", "/fapi/v1/userTrades", 400, R"({"code":-1000,"msg":"x"})");
    auto r = settle(env, cred(), p, "manual", 65'500, true);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveFillsUnavailable"});
    EXPECT_NEAR(r.exit, (65'500 * 0.005 + 0.002 * 66'000) / 0.007, 1e-6);
    EXPECT_FALSE(r.commission_usdt);
    EXPECT_TRUE(r.fill_exit);
}

TEST_F(LiveCloseTest, BreakevenPlacesAQuantityStopThenCancelsTheOld) {
    auto p = opened();
    p.breakeven_armed = true;
    const int64_t old_stop = *p.stop_algo_id;
    fake.http().clear_requests();
    EXPECT_TRUE(sync_breakeven(env, p));
    EXPECT_TRUE(p.stop_at_breakeven);
    ASSERT_TRUE(p.stop_algo_id);
    EXPECT_NE(*p.stop_algo_id, old_stop);
    const auto placed = fake.http().requests("POST", "/fapi/v1/algoOrder");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].param("triggerPrice"), "65000");
    EXPECT_EQ(placed[0].param("quantity"), "0.007");
    EXPECT_EQ(placed[0].param("reduceOnly"), "true");
    auto old = exchange.algo_status(cred(), "BTCUSDT", old_stop);
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(old->status, "CANCELED");
    EXPECT_FALSE(sync_breakeven(env, p));  // done once
}

// A position the user's close-position stop protects (the app's stop gave
// way to it): its breakeven never touches the user's stop nor closes
// anything. Placed beside it, the quantity stop moves the position to
// break-even; refused because the user's stop rests on the side, that stop
// is read, the move left to it and that said, not taken for a failed move.
TEST_F(LiveCloseTest, BreakevenBesideTheUsersCloseStopLeavesIt) {
    struct Case {
        const char* name;
        bool refused;
    };
    for (const Case c : {Case{"placed beside", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.name);
        fake.limit_closing_orders(true);
        auto p = opened();
        ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
        const int64_t users = fake.add_foreign_close_stop("BTCUSDT", "SELL", 63'500);
        ASSERT_NE(users, 0);
        p.stop_algo_id.reset();
        p.breakeven_armed = true;
        const int touched = fake.foreign_touched();
        desk.skips.clear();
        desk.once.clear();
        if (c.refused)
            fake.refuse_next("POST", "/fapi/v1/algoOrder", 400,
                             R"({"code":-4130,"msg":"An open stop or take profit order with GTE )"
                             R"(and closePosition in the direction is existing."})");
        EXPECT_EQ(sync_breakeven(env, p), !c.refused);
        EXPECT_EQ(p.stop_at_breakeven, !c.refused);
        EXPECT_EQ(desk.skips, c.refused ? std::vector<std::string>{"liveProtectedByUserStop"}
                                        : std::vector<std::string>{});
        auto kept = exchange.algo_status(cred(), "BTCUSDT", users);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept->status, "NEW");
        EXPECT_EQ(fake.foreign_touched(), touched);
        EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
        // The next case on a flat symbol again.
        ASSERT_TRUE(exchange.reduce_market(cred(), "BTCUSDT", true, 0.007).ok());
        ASSERT_TRUE(exchange.cancel_symbol_orders(cred(), "BTCUSDT").ok());
    }
}

TEST_F(LiveCloseTest, BreakevenWithNothingLeftFailsAndKeepsTheOldStop) {
    auto p = opened();
    p.breakeven_armed = true;
    p.partial_qty = p.qty;
    const auto old_stop = p.stop_algo_id;
    EXPECT_FALSE(sync_breakeven(env, p));
    EXPECT_FALSE(sync_breakeven(env, p));
    EXPECT_EQ(p.stop_algo_id, old_stop);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveBreakevenMoveFailed"});
}

TEST_F(LiveCloseTest, BreakevenOnAnAppOnlyVenueIsOnlyNoted) {
    auto p = testing::paper_long(65'000, 64'000, 67'000);
    p.live = true;
    p.exchange_id = "bybit";
    p.breakeven_armed = true;
    EXPECT_FALSE(sync_breakeven(env, p));
    EXPECT_FALSE(sync_breakeven(env, p));
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveBreakevenAppOnly"});
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/algoOrder"), 0u);
}

TEST_F(LiveCloseTest, PartialTakeReducesAndRecordsItsFill) {
    auto p = opened();
    p.partial_fraction = 0.5;
    p.partial_price = 66'000;
    fake.set_mark("BTCUSDT", 66'100);
    execute_partial(env, p);
    EXPECT_NEAR(p.partial_qty, 0.003, 1e-12);
    EXPECT_DOUBLE_EQ(*p.partial_price, 66'100);
    EXPECT_NEAR(p.partial_fraction, 0.003 / 0.007, 1e-12);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.004, 1e-12);

    auto whole = p;
    whole.partial_fraction = 1;  // would close all of it
    execute_partial(env, whole);
    EXPECT_EQ(whole.partial_fraction, 0);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"livePartialBelowMinimum"});
}

}  // namespace
}  // namespace vorlo::bot::engine
