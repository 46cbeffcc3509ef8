// The pure parts of the live mirror: the stored record's form, the step
// plan, the stop keeping over a scripted venue, the client ids, the real
// cycles and the live-versus-paper matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/report.h"
#include "bot/strategy_live/state.h"
#include "bot/strategy_live/stops.h"
#include "bot/strategy_live/sync.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy_live {
namespace {

TEST(LiveStateForm, WritesTheKeysInOrderAndLeavesOutTheUnsetOnes) {
    LiveState s;
    s.enabled = true;
    s.seq = 7;
    s.venue = "binance";
    Json j;
    to_json(j, s);
    EXPECT_EQ(j.dump(),
              R"({"enabled":true,"syncedQty":0.0,"seq":7,"orderN":0,"preparedSeq":0,)"
              R"("stopAlgoId":null,"stopPx":null,"halted":null,"lastRealQty":0.0,)"
              R"("lastEntryPrice":0.0,"lastUnrealized":0.0,"lastSyncMs":0,"pendingCheck":false,)"
              R"("closedSeq":null,"blindSince":null,"failCount":0,"symbol":null,)"
              R"("unprotected":false,"pilotCyclesLeft":0,"cycleFactor":0.0,"venue":"binance"})");
    s.stop_confirmed = true;
    s.stale_stops = {4, 5};
    s.min_reject_ms = 9;
    s.exposure_since_ms = 3;
    s.stop_checked_ms = 2;
    s.reduce_only_seq = 1;
    auto back = parse_stored(Result<std::optional<std::string>>(stored_text({{"a", s}})));
    ASSERT_EQ(back.states.size(), 1u);
    EXPECT_EQ(back.states.at("a"), s);
}

TEST(LiveStateForm, OneBadEntryIsSetAsideAndTheDefaultsFillTheRest) {
    const std::string text =
        R"({"b":{"enabled":true,"syncedQty":0,"seq":1,"orderN":0,"preparedSeq":0,)"
        R"("lastRealQty":0,"lastEntryPrice":0,"lastUnrealized":0,"lastSyncMs":5,"extra":1},)"
        R"("a":{"enabled":true,"syncedQty":0,"seq":1,"orderN":0,"preparedSeq":0,)"
        R"("lastRealQty":0,"lastEntryPrice":0,"lastUnrealized":0},)"
        R"("c":{"enabled":true,"syncedQty":0,"seq":-1,"orderN":0,"preparedSeq":0,)"
        R"("lastRealQty":0,"lastEntryPrice":0,"lastUnrealized":0,"lastSyncMs":5}})";
    auto r = parse_stored(Result<std::optional<std::string>>(std::optional<std::string>(text)));
    EXPECT_FALSE(r.unreadable);
    EXPECT_EQ(r.unreadable_ids, (std::vector<std::string>{"a", "c"}));
    ASSERT_TRUE(r.states.contains("b"));
    const auto& b = r.states.at("b");
    EXPECT_EQ(b.venue, "binance");
    EXPECT_EQ(b.cycle_factor, 0.0);
    EXPECT_FALSE(b.stop_confirmed);
    EXPECT_TRUE(b.stale_stops.empty());

    for (const char* bad : {"[]", "{\"a\":", "{} x"}) {
        auto w = parse_stored(Result<std::optional<std::string>>(std::optional<std::string>(bad)));
        EXPECT_TRUE(w.unreadable) << bad;
    }
    EXPECT_FALSE(parse_stored(Result<std::optional<std::string>>(std::nullopt)).unreadable);
    EXPECT_TRUE(
        parse_stored(Result<std::optional<std::string>>(Err{"storeOpenFailed"})).unreadable);
}

TEST(LiveStateForm, GoingLiveKeepsTheCountersAndRetiresAStopStillSet) {
    LiveState prev;
    prev.seq = 7;
    prev.order_n = 4;
    prev.stop_algo_id = 42;
    prev.halted = "liveMismatch";
    prev.stale_stops = {41};
    auto f = fresh_live_state(prev, "BTCUSDT", "binance");
    EXPECT_EQ(f.seq, 7u);
    EXPECT_EQ(f.order_n, 4u);
    EXPECT_EQ(f.pilot_cycles_left, 3u);
    EXPECT_EQ(f.cycle_factor, 0);
    EXPECT_FALSE(f.halted);
    EXPECT_FALSE(f.stop_algo_id);
    EXPECT_EQ(f.stale_stops, (std::vector<int64_t>{41, 42}));
}

TEST(LiveManager, CountsAndStopPairs) {
    StrategyLiveManager m;
    LiveState a;
    a.enabled = true;
    LiveState b = a;
    b.halted = "liveMismatch";
    b.symbol = "X";
    b.stop_algo_id = 5;
    LiveState c;
    c.halted = "liveUnprotected";
    c.stop_algo_id = 6;  // no symbol: left out
    m.put("a", a);
    m.put("b", b);
    m.put("c", c);
    EXPECT_EQ(m.counts(), (std::pair<uint32_t, uint32_t>{2, 2}));
    EXPECT_EQ(m.stop_algos(), (std::vector<std::pair<std::string, int64_t>>{{"X", 5}}));
    LiveState d;
    d.last_real_qty = std::nan("");
    StrategyLiveManager n;
    n.put("d", d);
    EXPECT_TRUE(n.has_exposure());
}

TEST(StepPlan, ChangesBecomeOrdersOnlyWhenTheExchangeTakesThem) {
    using K = StepPlan::Kind;
    struct Case {
        double real, target;
        StepPlan want;
    };
    const Case cases[] = {
        {0, 0.0004, {K::Hold}},                 // below half a step
        {0, 0.5, {K::Open, true, 0.5}},         // open long
        {0, -0.5, {K::Open, false, 0.5}},       // open short
        {0.5, -0.5, {K::CloseAll, true, 0.5}},  // side change: close first
        {0.5, 0, {K::CloseAll, true, 0.5}},     // flat target
        {0.5, 0.2, {K::Reduce, true, 0.3}},     // reduce
        {0, 0.03, {K::BelowMinimum}},           // 0.03 x 100 < 5.1
        {0.5, 0.52, {K::BelowMinimum}},         // an increase worth less than the minimum
        {0.5, 0.5004, {K::Hold}},
    };
    for (const auto& c : cases) {
        auto p = plan_step(c.real, c.target, 0.001, 0.001, 100, 5.1);
        EXPECT_EQ(p.kind, c.want.kind) << c.real << " -> " << c.target;
        if (p.kind == c.want.kind && c.want.qty > 0) {
            EXPECT_EQ(p.is_long, c.want.is_long);
            EXPECT_NEAR(p.qty, c.want.qty, 1e-12);
        }
    }
    EXPECT_EQ(plan_step(0.5, 0.52, 0.01, 0.05, 100, 5.1).kind, K::Hold);
    EXPECT_EQ(desired_after({K::Reduce, false, 0.2}, -0.5), -0.3);
    EXPECT_EQ(desired_after({K::Open, false, 0.2}, -0.5), -0.7);
    EXPECT_EQ(desired_after({K::CloseAll, true, 1}, 1), 0);
}

// A venue that answers from a script and records what was asked.
class ScriptedStops final : public StopVenue {
  public:
    exchange::ExResult<std::pair<int64_t, std::optional<double>>> place_stop(double trigger,
                                                                             bool) override {
        placed.push_back(trigger);
        if (!place_errors.empty()) {
            auto e = place_errors.front();
            place_errors.pop_front();
            return e;
        }
        return std::pair<int64_t, std::optional<double>>{next_id++, trigger};
    }
    exchange::ExResult<std::pair<std::string, std::optional<double>>> stop_status(
        int64_t) override {
        ++reads;
        if (read_error) return *read_error;
        return std::pair<std::string, std::optional<double>>{status, std::nullopt};
    }
    exchange::ExStatus cancel(int64_t id) override {
        cancelled.push_back(id);
        if (cancel_error) return *cancel_error;
        std::erase_if(own, [&](const OwnStop& o) { return o.id == id; });
        return {};
    }
    exchange::ExResult<std::vector<OwnStop>> own_stops() override {
        ++listings;
        if (place_rests) {
            // What the placings that got no answer left resting.
            for (double t : placed)
                if (std::none_of(own.begin(), own.end(),
                                 [&](const OwnStop& o) { return o.trigger == t; }))
                    own.push_back(OwnStop{next_id++, true, t, "ps-lost"});
        }
        return own;
    }
    std::vector<OwnStop> own;
    bool place_rests = false;
    int listings = 0;
    std::deque<exchange::BinanceKeyCheckError> place_errors;
    std::optional<exchange::BinanceKeyCheckError> read_error, cancel_error;
    std::string status = "NEW";
    std::vector<double> placed;
    std::vector<int64_t> cancelled;
    int reads = 0;
    int64_t next_id = 100;
};

TEST(KeepStop, PlacesMovesAndKeepsTheStopWithinItsTolerance) {
    ScriptedStops v;
    LiveState s;
    EXPECT_FALSE(keep_stop(95.00004, v, s, 1, 100, 0.01, 1'000));
    EXPECT_EQ(v.placed, (std::vector<double>{95.0}));
    EXPECT_EQ(s.stop_algo_id, 100);
    s.stop_px = 95.04;  // 0.04 / 95 is inside the tolerance
    EXPECT_FALSE(keep_stop(95.0, v, s, 1, 100, 0.01, 1'000));
    EXPECT_EQ(v.placed.size(), 1u);
    s.stop_px = 95.10;  // outside: moved, the new one first
    EXPECT_FALSE(keep_stop(95.0, v, s, 1, 100, 0.01, 1'000));
    EXPECT_EQ(v.placed.size(), 2u);
    EXPECT_EQ(v.cancelled, (std::vector<int64_t>{100}));
    EXPECT_EQ(s.stop_algo_id, 101);
    // A trigger on the wrong side is not sent.
    LiveState t;
    EXPECT_FALSE(keep_stop(100, v, t, 1, 100, 0.01, 1'000));
    EXPECT_EQ(v.placed.size(), 2u);
}

TEST(KeepStop, ReReadsOncePerMinuteAndReplacesAStopFoundGone) {
    ScriptedStops v;
    LiveState s;
    s.stop_algo_id = 7;
    s.stop_px = 95;
    s.stop_checked_ms = 1'000;
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 60'999));
    EXPECT_EQ(v.reads, 0);
    v.status = "CANCELED";
    EXPECT_FALSE(keep_stop(std::nullopt, v, s, 1, 100, 0.01, 61'000));
    EXPECT_EQ(v.reads, 1);
    EXPECT_EQ(v.placed, (std::vector<double>{95}));  // at the previous price
    EXPECT_EQ(s.stop_algo_id, 100);
    // Gone with nowhere to put it again: failed.
    LiveState u;
    u.stop_algo_id = 8;
    u.stop_px = 101;  // above the price of a long
    EXPECT_TRUE(keep_stop(std::nullopt, v, u, 1, 100, 0.01, 61'000));
}

TEST(KeepStop, ARefusedMoveCancelsTheOldStopFirstThenPlacesAgain) {
    ScriptedStops v;
    LiveState s;
    s.stop_algo_id = 7;
    s.stop_px = 90;
    s.stop_checked_ms = 1'000;
    v.place_errors.push_back(exchange::BinanceKeyCheckError::rejected(-2021, "would trigger"));
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
    EXPECT_EQ(v.cancelled, (std::vector<int64_t>{7}));
    EXPECT_EQ(v.placed.size(), 2u);
    EXPECT_EQ(s.stop_algo_id, 100);
    // An unknown outcome keeps the old stop.
    v.place_errors.push_back(exchange::BinanceKeyCheckError::unknown());
    s.stop_px = 90;
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
    EXPECT_EQ(s.stop_algo_id, 100);
    // Flat: the stop is cancelled; one the exchange no longer knows is gone too.
    v.cancel_error = exchange::BinanceKeyCheckError::rejected(-2011, "Unknown order sent.");
    EXPECT_FALSE(keep_stop(95, v, s, 0, 100, 0.01, 1'000));
    EXPECT_FALSE(s.stop_algo_id);
    // A stale stop that cannot be cancelled stays for the next time.
    v.cancel_error = exchange::BinanceKeyCheckError::network_unavailable();
    v.read_error = exchange::BinanceKeyCheckError::network_unavailable();
    s.stale_stops = {3};
    (void)keep_stop(std::nullopt, v, s, 0, 100, 0.01, 1'000);
    EXPECT_EQ(s.stale_stops, (std::vector<int64_t>{3}));
}

// After a blind stretch (vault locked, exchange unreadable, a restart) the
// stop is read at once; a read that failed is tried at the next step.
TEST(KeepStop, ReadsTheStopAtOnceAfterABlindStretchAndAgainAfterAFailedRead) {
    ScriptedStops v;
    LiveState s;
    s.stop_algo_id = 7;
    s.stop_px = 95;
    s.stop_checked_ms = 50'000;
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 60'000));
    EXPECT_EQ(v.reads, 0);
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 60'000, true));
    EXPECT_EQ(v.reads, 1);
    EXPECT_EQ(s.stop_checked_ms, 60'000u);
    v.read_error = exchange::BinanceKeyCheckError::network_unavailable();
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 120'000));
    EXPECT_EQ(v.reads, 2);
    EXPECT_EQ(s.stop_checked_ms, 60'000u);  // not counted as read
    v.read_error.reset();
    v.status = "CANCELED";
    EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 124'000));
    EXPECT_EQ(v.reads, 3);
    EXPECT_EQ(v.placed, (std::vector<double>{95}));
}

// Where the record holds no stop, one of the mirror's own that rests at the
// wanted trigger is taken over; its own stops elsewhere are cancelled.
TEST(KeepStop, TakesOverItsOwnRestingStopAndCancelsOutdatedOnes) {
    {
        ScriptedStops v;
        v.own = {OwnStop{41, true, 90.0, "ps-old"}, OwnStop{42, true, 95.0, "ps-new"}};
        LiveState s;
        EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
        EXPECT_TRUE(v.placed.empty());
        EXPECT_EQ(s.stop_algo_id, 42);
        EXPECT_EQ(s.stop_px, 95.0);
        EXPECT_TRUE(s.stop_confirmed);
        EXPECT_EQ(v.cancelled, (std::vector<int64_t>{41}));
    }
    {
        // Only an outdated one, and one for the other side: both cancelled,
        // then the stop is placed.
        ScriptedStops v;
        v.own = {OwnStop{41, true, 90.0, "ps-old"}, OwnStop{43, false, 110.0, "ps-short"}};
        LiveState s;
        EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
        EXPECT_EQ(v.cancelled, (std::vector<int64_t>{41, 43}));
        EXPECT_EQ(v.placed, (std::vector<double>{95}));
        EXPECT_EQ(s.stop_algo_id, 100);
    }
    {
        // One that will not go is kept among the stale stops.
        ScriptedStops v;
        v.own = {OwnStop{41, false, 110.0, "ps-short"}};
        v.cancel_error = exchange::BinanceKeyCheckError::network_unavailable();
        v.read_error = exchange::BinanceKeyCheckError::network_unavailable();
        LiveState s;
        EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
        EXPECT_EQ(s.stale_stops, (std::vector<int64_t>{41}));
        EXPECT_EQ(s.stop_algo_id, 100);
    }
    {
        // Flat after a restart: its own stops left resting are cancelled.
        ScriptedStops v;
        v.own = {OwnStop{41, true, 90.0, "ps-old"}};
        LiveState s;
        EXPECT_FALSE(keep_stop(95, v, s, 0, 100, 0.01, 1'000));
        EXPECT_TRUE(v.cancelled.empty());
        EXPECT_FALSE(keep_stop(95, v, s, 0, 100, 0.01, 1'000, true));
        EXPECT_EQ(v.cancelled, (std::vector<int64_t>{41}));
    }
}

// A placing whose answer never came, or that the exchange refused because a
// close-position stop already rests (-4130): the stop that rests is the
// mirror's own, taken over, not a reason to close the position.
TEST(KeepStop, APlacingWithoutAnAnswerOrRefusedAsAlreadyRestingTakesOverTheStop) {
    using E = exchange::BinanceKeyCheckError;
    for (const E& e : {E::unknown(), E::network_unavailable(),
                       E::rejected(-4130,
                                   "An open stop or take profit order with GTE and "
                                   "closePosition in the direction is existing.")}) {
        SCOPED_TRACE(describe(e));
        ScriptedStops v;
        v.place_errors.push_back(e);
        v.place_rests = true;
        LiveState s;
        EXPECT_FALSE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
        ASSERT_TRUE(s.stop_algo_id);
        EXPECT_EQ(s.stop_px, 95.0);
        EXPECT_EQ(v.placed.size(), 1u);
    }
    // Refused for another reason with nothing of its own resting: failed.
    ScriptedStops v;
    v.place_errors.push_back(E::rejected(-2021, "Order would immediately trigger."));
    LiveState s;
    EXPECT_TRUE(keep_stop(95, v, s, 1, 100, 0.01, 1'000));
    EXPECT_FALSE(s.stop_algo_id);
}

TEST(KeepStop, StopClientIdsNameTheBotAndTheTicket) {
    const std::string owner = exchange::mirror_owner("sb_abcdefghijkl");
    EXPECT_EQ(owner, "psefghijkl");
    const int64_t ticket = exchange::protective_ticket(1'767'225'600'123, false);
    const exchange::IdPart parts[] = {0x5eedf00d12345678ULL};
    const std::string id = exchange::protective_client_id(ticket, owner, parts[0]);
    EXPECT_TRUE(id.starts_with(owner)) << id;
    EXPECT_NE(id, exchange::protective_client_id(ticket + 10, owner, parts[0]));
    // Letters and digits only, short enough for every venue's ids as they
    // are: Binance 36, OKX and the plain ones 32, Gate 28 behind its "t-".
    EXPECT_LE(id.size(), 26u);
    for (const char* venue : {"okx", "bitget", "gate", "bingx", "deribit"})
        EXPECT_EQ(exchange::venue_order_client_id(venue, id),
                  std::string(venue) == "gate" ? "t-" + id : id)
            << venue;
    // Read back as the bot's, behind Gate's "t-" there, and as a resized
    // copy, and as no one else's.
    const std::string copy2 = exchange::protective_client_id(ticket, 2, owner, 26, parts[0]);
    for (const auto& [held, prefixed] :
         {std::pair{id, false}, std::pair{"t-" + id, true}, std::pair{copy2, false}}) {
        EXPECT_EQ(exchange::ticket_of(held, owner, prefixed, parts), ticket) << held;
        EXPECT_EQ(exchange::owner_of(held, prefixed, parts), owner) << held;
        EXPECT_EQ(exchange::ticket_of(held, exchange::kSignalOwner, prefixed, parts), std::nullopt)
            << held;
    }
    EXPECT_EQ(exchange::copy_of(copy2, owner, false, parts), 2u);
    EXPECT_EQ(exchange::ticket_of(id, exchange::mirror_owner("sb_abcdefghijkm"), false, parts),
              std::nullopt);
    EXPECT_EQ(exchange::ticket_of(
                  exchange::protective_client_id(ticket, exchange::kSignalOwner, parts[0]), owner,
                  false, parts),
              std::nullopt);
    // The decimal form earlier versions wrote reads as before.
    EXPECT_EQ(exchange::ticket_of("psefghijkl17672256001230", owner, false, parts), ticket);
    // Characters no venue takes in a client id, and a short id.
    EXPECT_EQ(exchange::mirror_owner("sb_ab cd+efgh"), "psxcdxefgh");
    EXPECT_EQ(exchange::mirror_owner("ab"), "psxxxxxxab");
}

TEST(LiveNotes, AnOrderErrorShowsWhatTheExchangeSaidAndNoPartOfTheRequest) {
    using E = exchange::BinanceKeyCheckError;
    struct Case {
        E error;
        std::string want;
    };
    const Case cases[] = {
        {E::rejected(-2019, "Margin is insufficient."),
         R"(Rejected { code: -2019, msg: "Margin is insufficient." })"},
        // Binance's own words about a signature stay.
        {E::invalid_credentials(-1022, "Signature for this request is not valid."),
         R"(InvalidCredentials { code: -1022, msg: "Signature for this request is not valid." })"},
        // A unified venue quotes the request it answers.
        {E::rejected(0,
                     "ExchangeError: bingx POST "
                     "https://open-api.bingx.com/openApi/swap/v2/trade/order?symbol=BTC-USDT&"
                     "timestamp=1767225600000&signature=9f86d081884c7d65 400 Bad Request "
                     R"({"code":80001,"msg":"bad qty"})"),
         R"(Rejected { code: 0, msg: "ExchangeError: bingx POST 400 Bad Request {\"code\":80001,\"msg\":\"bad qty\"}" })"},
        {E::rejected(0,
                     "BadRequest: okx OK-ACCESS-KEY: abc OK-ACCESS-SIGN: xyz Authorization: "
                     "Bearer t0k /api/v5/trade/order?instId=BTC-USDT-SWAP {\"code\":\"51000\"}"),
         R"(Rejected { code: 0, msg: "BadRequest: okx {\"code\":\"51000\"}" })"},
        {E::unknown(), "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(note_error_text(c.error), c.want);
}

TEST(LiveFills, ClientIdsTakeTheLastEightCharacters) {
    EXPECT_EQ(client_id("sb_abcdefghijkl", 7, 2), "osefghijkl-7-2");
    EXPECT_EQ(client_id("abcde", 1, 1), "osabcde-1-1");
}

TEST(RealCycles, OneCycleThroughBuysAndASell) {
    auto cycles = real_cycles({{1, 1, 100, 10}, {1, 1, 90, 20}, {1, -2, 96, 30}, {2, 1, 100, 40}});
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0].seq, 2u);
    EXPECT_FALSE(cycles[0].closed);
    const auto& c = cycles[1];
    EXPECT_TRUE(c.closed);
    EXPECT_NEAR(c.gross_usdt, 2.0, 1e-9);
    EXPECT_NEAR(c.fees_est_usdt, 0.191, 1e-9);
    EXPECT_NEAR(c.net_usdt, 1.809, 1e-9);
    EXPECT_NEAR(c.max_notional_usdt, 180, 1e-9);
    EXPECT_EQ(c.fills, 3u);
    EXPECT_EQ(c.last_fill_ms, 30u);
    EXPECT_FALSE(real_cycles({{3, 1e-8, 100, 1}})[0].closed);
}

TEST(LiveReport, MatchesEachLiveFillWithThePaperFillsBeforeIt) {
    const std::vector<SimFill> paper = {
        {1'000, 1, 100, 1}, {2'000, 1, 101, 1}, {3'000, 2, 102, 1}, {9'000, -4, 103, 1}};
    const std::vector<RealFill> live = {{"external", 8'000, -4, 104, 1},
                                        {"open", 5'000, 4, 102, 1}};
    auto r = diff_report(live, paper);
    ASSERT_EQ(r.rows.size(), 2u);
    const auto& open = r.rows[1];  // rows newest first
    EXPECT_EQ(open.kind, "open");
    ASSERT_TRUE(open.sim_price);
    EXPECT_NEAR(*open.sim_price, 101.25, 1e-12);
    EXPECT_NEAR(*open.slippage_bps, 74.074074, 1e-5);
    EXPECT_NEAR(*open.slippage_usdt, 3.0, 1e-12);
    EXPECT_NEAR(*open.delay_s, 2.0, 1e-12);
    EXPECT_EQ(r.rows[0].kind, "external");
    EXPECT_FALSE(r.rows[0].sim_price);
    EXPECT_EQ(r.summary.matched, 1u);
    EXPECT_EQ(r.summary.unmatched, 1u);
    EXPECT_NEAR(r.summary.fees_est_usdt, 0.0005 * (408 + 416), 1e-9);
    auto empty = diff_report({}, {});
    Json j;
    to_json(j, empty);
    EXPECT_EQ(j.dump(), R"({"rows":[],"summary":{"matched":0,"unmatched":0,"avgSlippageBps":null,)"
                        R"("slippageUsdt":0.0,"avgDelayS":null,"feesEstUsdt":0.0}})");
}

// A cycle's live fills follow its paper fills in order at the cycle's
// factor, whatever the paper fills' times say within it.
TEST(LiveReport, EachLiveFillTakesThePaperFillsItFollowed) {
    const struct {
        const char* what;
        std::vector<SimFill> paper;
        std::vector<RealFill> live;
        std::vector<double> sim;  // per live fill, oldest first
    } cases[] = {
        {"a paper fill stamped before the live fill of the one before it",
         {{1'000, 5, 100, 1}, {2'000, 5, 99, 1}},
         {{"open", 61'000, 0.25, 99.1, 1}, {"open", 1'500, 0.25, 100.1, 1}},
         {100, 99}},
        {"one live fill that caught up with two paper fills",
         {{1'000, 5, 100, 1}, {2'000, 5, 99, 1}, {3'000, 10, 98, 1}},
         {{"open", 3'500, 0.75, 98.5, 1}, {"open", 1'500, 0.25, 100.1, 1}},
         {100, (5 * 99 + 10 * 98) / 15.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = diff_report(c.live, c.paper);
        EXPECT_EQ(r.summary.unmatched, 0u);
        ASSERT_EQ(r.rows.size(), c.sim.size());
        for (size_t i = 0; i < c.sim.size(); ++i) {
            const auto& row = r.rows[c.sim.size() - 1 - i];  // rows newest first
            ASSERT_TRUE(row.sim_price) << i;
            EXPECT_NEAR(*row.sim_price, c.sim[i], 1e-9) << i;
        }
    }
}

}  // namespace
}  // namespace vorlo::bot::strategy_live
