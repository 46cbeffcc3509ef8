/*
 * Checks the parts of the catch-up as plain calls on values, with no engine, desk or server behind
 * them. A service answer is parsed into an outcome, which either forces a paper position closed or
 * re-judges a trade already stored; minute candles are filtered and then replayed against a
 * position's levels. tp_hit() supplies the outcome for both the forced close and the
 * recalculation, and most times are offsets from kOpen. The tests share no state, so their order
 * does not matter.
 */
#include "bot/engine/catch_up.h"

#include <gtest/gtest.h>

#include "bot/engine/engine_test_util.h"
#include "bot/engine/recalc.h"
#include "signal/time.h"

namespace vorlo::bot::engine {
namespace {

using testing::paper_long;
using testing::paper_short;

constexpr uint64_t kOpen = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

TEST(CatchUpDueMemory, Intervals) {
    // 60'999 is 59'999 ms after the first yes and 61'000 is exactly 60'000 after it. The yes at
    // 61'000 also shows that a refused call does not restart the interval. Each key keeps its own
    // time.
    CatchUpDue d;
    EXPECT_TRUE(d.due("k", 60'000, 1000));
    EXPECT_FALSE(d.due("k", 60'000, 60'999));
    EXPECT_TRUE(d.due("k", 60'000, 61'000));
    EXPECT_TRUE(d.due("other", 60'000, 61'000));
}

TEST(Outcome, Parsing) {
    // An empty data object is a valid outcome that closes nothing, unlike a null or absent one,
    // which fails the parse.
    auto empty = parse_outcome(R"({"data": {}})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->exit_type, "");
    EXPECT_FALSE(forced_close(paper_long(), *empty, {}, "futures"));
    EXPECT_FALSE(parse_outcome(R"({"data": null})"));
    EXPECT_FALSE(parse_outcome(R"({"result": {}})"));
    // A null stop_loss fails the whole parse, while a null exit_price further down simply reads as
    // no price.
    EXPECT_FALSE(parse_outcome(R"({"data": {"stop_loss": null}})"));
    EXPECT_FALSE(parse_outcome(R"({"data": {"take_profit": [1, "x"]}})"));
    // A repeated key and text after the closing brace are both refused rather than read leniently.
    EXPECT_FALSE(parse_outcome(R"({"data": {}, "data": {}})"));
    EXPECT_FALSE(parse_outcome(R"({"data": {}} x)"));
    auto full = parse_outcome(
        R"({"ok":1,"data":{"exit_type":"tp_hit","exit_price":null,"management_plan":null,"execution":{"partial_reachable":true}}})");
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->exit_price);
    EXPECT_FALSE(full->has_management_plan);
    EXPECT_TRUE(full->execution->partial_reachable);
}

// The exit price of 110.5 differs from the default target of 110 on purpose of telling them apart:
// a result of 110.5 can only be the reported price, not the level.
QuorvaneOutcome tp_hit(double tp = 110, double sl = 95) {
    QuorvaneOutcome o;
    o.exit_type = "tp_hit";
    o.exit_at = signal::time::format_ms(kOpen + 600'000);
    o.exit_price = 110.5;
    o.market_type = "futures";
    o.stop_loss = sl;
    o.take_profit = {tp};
    return o;
}

TEST(Forced, MirroringAndPricing) {
    auto p = paper_long(100, 95, 101);
    // The outcome's target must equal the position's within a tiny tolerance: 101.0000000001
    // against 101 passes, 101.01 does not.
    auto f = forced_close(p, tp_hit(101.0000000001), {}, "futures");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->priced);
    EXPECT_EQ(f->reason, "tp");
    EXPECT_EQ(f->at_ms, kOpen + 600'000);
    EXPECT_FALSE(forced_close(p, tp_hit(101.01), {}, "futures"));
    EXPECT_FALSE(forced_close(p, tp_hit(101), 5.0, "futures"));  // a loss cap
    // An outcome from the other market still forces the close, but priced is false, so its exit
    // price must not be used as the fill.
    auto spot_market = tp_hit(101);
    spot_market.market_type = "spot";
    EXPECT_FALSE(forced_close(p, spot_market, {}, "futures")->priced);
    auto early = tp_hit(101);
    early.exit_at = signal::time::format_ms(kOpen - 1);
    EXPECT_FALSE(forced_close(p, early, {}, "futures"));

    // An invalidation closes without levels, price or market type, and does so even under the 5.0
    // loss cap that stopped the target hit above.
    QuorvaneOutcome inv;
    inv.exit_type = "invalidated";
    inv.exit_at = signal::time::format_ms(kOpen + 1);
    inv.invalidation_reason = "   ";
    auto fi = forced_close(p, inv, 5.0, "futures");
    ASSERT_TRUE(fi);
    EXPECT_FALSE(fi->detail);
    // A reason of blanks alone gives no detail, but a real one keeps its surrounding spaces all
    // the way into the record's veto_reason_code.
    inv.invalidation_reason = " news ";
    EXPECT_EQ(forced_close(p, inv, {}, "futures")->detail, " news ");
    EXPECT_EQ(forced_record(p, *forced_close(p, inv, {}, "futures"), 99).veto_reason_code,
              " news ");
}

Candle bar(uint64_t open, double o, double h, double l, double c) {
    return Candle{static_cast<int64_t>(open), o, h, l, c};
}

TEST(Replay, ClosedMinutes) {
    const int64_t t = 1'000'000'000'020'000;
    // Of the five bars, the one at t is still forming at t + 59'999, the second bar at t - 60'000
    // is a duplicate that loses to the first, and the last two are malformed: a low of zero, and a
    // high of 1 under a low of 2. That leaves one, or two once the minute at t is complete.
    std::vector<Candle> in{bar(t, 1, 2, 1, 1), bar(t - 60'000, 3, 4, 3, 3),
                           bar(t - 60'000, 5, 6, 5, 5), bar(t - 120'000, 1, 1, 0, 1),
                           bar(t - 180'000, 1, 1, 2, 1)};
    auto out = closed_minutes(in, t + 59'999);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].open, 3);
    EXPECT_EQ(closed_minutes(in, t + 60'000).size(), 2u);
}

TEST(Replay, StopsTargetsHorizonAndOpening) {
    // A short whose bar holds both its stop (above) and its target (below) exits at the stop.
    auto s = paper_short(100, 105, 90);
    auto e = replay(s, {bar(kOpen + 60'000, 100, 106, 89, 95)}, {}, {});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reason, "sl");
    EXPECT_EQ(e->price, 105);
    EXPECT_EQ(e->at_ms, kOpen + 60'000);

    auto h = paper_long();
    h.horizon_ms = kOpen + 120'000;
    // The second bar opens exactly at the horizon, so the exit is its open, 98. Its range of 50 to
    // 120 is not consulted, because the horizon is decided before the levels.
    auto he = replay(
        h, {bar(kOpen + 60'000, 100, 101, 99, 100), bar(kOpen + 120'000, 98, 120, 50, 99)}, {}, {});
    ASSERT_TRUE(he);
    EXPECT_EQ(he->reason, "horizon");
    EXPECT_EQ(he->price, 98);

    // A bar that opened before the position never closes it.
    auto b = paper_long();
    EXPECT_FALSE(replay(b, {bar(kOpen - 60'000, 100, 100, 50, 60)}, {}, {}));
    // Candles at or after the bound are skipped.
    EXPECT_FALSE(replay(b, {bar(kOpen + 60'000, 100, 100, 50, 60)}, {}, kOpen + 60'000));
}

// The exit is 95 whatever the reason, so a recalculated price is easy to tell from the stored one.
store::TradeRecord paper_trade(const char* reason, uint64_t closed) {
    auto p = paper_long();
    p.opened_at = kOpen;
    auto t = trade_record(p, reason, 95, closed);
    return t;
}

TEST(Recalculation, Answers) {
    const uint64_t exit = kOpen + 600'000;
    // Gives the status of a kept trade and an empty string for the other answers, so a wrong kind
    // of answer fails the comparison instead of throwing.
    auto kept = [](const RecalcAnswer& a) {
        return std::holds_alternative<RecalcKept>(a) ? std::get<RecalcKept>(a).status : "";
    };
    // The same reason 30 seconds after the outcome's exit counts as a match. Below, a stop five
    // minutes after a target hit is rewritten with the outcome's reason, time and price.
    EXPECT_EQ(kept(recalculate(paper_trade("tp", exit + 30'000), tp_hit())), "matches");
    auto r = recalculate(paper_trade("sl", exit + 300'000), tp_hit());
    ASSERT_TRUE(std::holds_alternative<store::TradeRecalc>(r));
    const auto& rc = std::get<store::TradeRecalc>(r);
    EXPECT_EQ(rc.exit_reason, "tp");
    EXPECT_EQ(rc.closed_at, exit);
    EXPECT_EQ(rc.exit, 110.5);

    auto sl = tp_hit();
    sl.exit_type = "sl_hit";
    EXPECT_EQ(kept(recalculate(paper_trade("max_loss", exit + 600'000), sl)), "userExit");
    // A trade aimed at tp2 is kept against a stop outcome, yet the same trade is rewritten when
    // the outcome is an invalidation.
    auto own = paper_trade("tp", exit + 600'000);
    own.tp_target = "tp2";
    EXPECT_EQ(kept(recalculate(own, sl)), "ownTarget");
    auto inv = sl;
    inv.exit_type = "invalidated";
    EXPECT_TRUE(std::holds_alternative<store::TradeRecalc>(recalculate(own, inv)));
    sl.execution = OutcomeExecution{true};
    EXPECT_TRUE(std::holds_alternative<store::TradeRecalc>(
        recalculate(paper_trade("sl", exit + 600'000), sl)));
    auto spot = paper_trade("sl", exit + 600'000);
    spot.bot_kind = "spot";
    EXPECT_EQ(kept(recalculate(spot, tp_hit())), "otherMarket");
    auto live = paper_trade("sl", exit + 600'000);
    live.live = true;
    auto expired = tp_hit();
    expired.exit_type = "expired_unresolved";
    EXPECT_EQ(kept(recalculate(live, expired)), "live");
    // An unknown exit type yields the empty alternative: neither kept with a status nor
    // recalculated.
    auto odd = tp_hit();
    odd.exit_type = "weird";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(recalculate(paper_trade("sl", exit), odd)));
}

TEST(Recalculation, TradeWithoutNotionalStaysReadable) {
    auto t = paper_trade("sl", kOpen + 900'000);
    ASSERT_FALSE(t.notional_usdt);
    auto p = position_of(t);
    ASSERT_TRUE(p) << p.error();
    // A missing notional becomes 0 in the rebuilt position instead of an error.
    EXPECT_EQ(p->notional_usdt, 0);
    EXPECT_EQ(p->tp_target, "tp1");
}

}  // namespace
}  // namespace vorlo::bot::engine
