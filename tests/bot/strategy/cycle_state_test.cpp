/*
 * Pins the stored text of a trading cycle, which has two parts: a core with the money, clock and
 * pending fills, and an engine state tagged as DCA or grid. The literals at the top describe one
 * small DCA cycle; tests compare written text with them, then edit or reorder them to see what the
 * reader accepts and which message it gives. Other tests step cycles over bars to check that
 * copies are independent and that states changed by trading survive a round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/sim_fixtures.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using model::Side;

namespace {

// 500 at 100 with one rung of 500 at 90, take profit 5 %, no costs.
CycleState small_dca() {
    // The opening bar is flat at 100, so it touches neither the rung at 90 nor the take profit at
    // 105. The new cycle therefore holds one pending fill, the base order of 500 / 100 = 5 units.
    return ok(CycleState::open_dca(terms(no_costs(), 1000, 1, Side::Long), dca_params(1, 10, 5),
                                   bar(0, 100, 100, 100, 100)));
}

// `events` must stay the last key and hold one fill, since the array-form test cuts the fill out
// by counting from the end of this text.
const std::string kCore =
    R"({"botId":"sb_abcdefgh2345","seq":1,"kind":"dca","side":"long","openedAt":1700000040000,)"
    R"("anchorPrice":100.0,"sizeFactor":1.0,"budget":1000.0,"leverage":1.0,)"
    R"("costs":{"maker":0.0,"taker":0.0,"slippage":0.0,"mmr":0.0,"funding":false},)"
    R"("cash":0.0,"fees":0.0,"funding":0.0,"fills":1,"maxMargin":0.0,"maxNotional":0.0,)"
    R"("maxAdverseQuote":0.0,"open":true,"exit":null,"legs":0,"nowMs":1700000040000,)"
    R"("barOpenMs":1700000040000,"deadlineMs":null,"prevClose":null,"lastBarCloseMs":0,)"
    R"("fundingUnknown":false,"events":[{"clientId":"oeabcdefgh-1-base","ts":1700000040000,)"
    R"("price":100.0,"qty":5.0,"liquidity":"taker","feeQuote":0.0,"realizedQuote":0.0,)"
    R"("barOpenMs":1700000040000,"leg":0,"kind":"fill"}]})";
// `committed` is the base of 500 plus the rung of 500. The list lengths must match `maxSo`, and
// `nso` may not exceed it; the reader checks both.
const std::string kEngine =
    R"({"engine":"dca","s":1.0,"q":5.0,"n":500.0,"m":500.0,"a":100.0,"tp":105.0,"sl":null,)"
    R"("liq":null,"soPx":[90.0],"soNot":[500.0],"maxSo":1,"nso":0,"tpPct":5.0,"trPct":null,)"
    R"("slPct":null,"committed":1000.0,"trailOn":false,"peak":null,"trailPx":null,"tpLeg":0})";
const std::string kState = R"({"core":)" + kCore + R"(,"engine":)" + kEngine + "}";

// Success becomes the text `<ok>`, so a case can compare either outcome as a string.
std::string read_error(const std::string& text) {
    auto r = cycle::read_state_text(text);
    return r ? std::string("<ok>") : r.error();
}

// The stored text with `from` replaced by `to` (the first occurrence).
std::string edited(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    // Throwing keeps a case honest: if the stored form changes and the pattern is gone, the test
    // fails here instead of reading an unedited text.
    if (at == std::string::npos) throw std::runtime_error("not found: " + std::string(from));
    return text.replace(at, from.size(), to);
}

// Four steps between 90 and 110 give five levels, 5 apart. The price of 100 lies on the middle
// one, which gets side 0, with side 1 on the two below and -1 on the two above.
CycleState small_grid() {
    auto g = grid_params(model::GridRange::absolute(90, 110), 4);
    return ok(CycleState::open_grid(terms(no_costs(), 410, 1, Side::Neutral), g,
                                    bar(0, 100, 100, 100, 100)));
}

}  // namespace

TEST(StrategyCycleCore, ClientPrefix) {
    // The cases fix the rule: a leading `sb_` goes, characters other than letters and digits are
    // dropped, and at most eight of the rest are kept. So `abc-def_ghij-kl` gives `abcdefgh`, and
    // `sb` without its underscore stays `sb`. An id with nothing left still yields a prefix,
    // `oe-2-`.
    const std::tuple<std::string, uint32_t, std::string> cases[] = {
        {"sb_abcdefgh2345", 3, "oeabcdefgh-3-"},
        {"abc-def_ghij-kl", 7, "oeabcdefgh-7-"},
        {"sb_ab", 1, "oeab-1-"},
        {"sb", 1, "oesb-1-"},
        {"sb_", 2, "oe-2-"},
        {"sb_\xE2\x80\x94x9", 4294967295u, "oex9-4294967295-"},
    };
    for (const auto& [id, seq, want] : cases) {
        cycle::CycleCore k;
        k.bot_id = id;
        k.seq = seq;
        EXPECT_EQ(k.client_prefix(), want) << id;
    }
}

TEST(StrategyCycleCore, PushFillStampsClockBarAndLeg) {
    cycle::CycleCore k;
    k.bot_id = "sb_x";
    k.seq = 2;
    k.now_ms = 60'000;
    k.bar_open_ms = 60'000;
    k.legs = 3;
    // The label and number join to `so12` after the cycle's prefix. Time, bar and leg are not
    // passed in: they come from the core, so the core's clock must be set before a fill is pushed.
    const auto& f =
        k.push_fill({"so", 12}, model::Liquidity::Maker, model::FillKind::Fill, 9, -1, 0.5, 2);
    EXPECT_EQ(f.client_id, "oex-2-so12");
    EXPECT_EQ(f.ts, 60'000u);
    EXPECT_EQ(f.bar_open_ms, 60'000u);
    EXPECT_EQ(f.leg, 3u);
    EXPECT_EQ(k.cash, 0);  // the caller keeps the money
    EXPECT_EQ(k.events.size(), 1u);
}

TEST(StrategyCycleState, StoredTextLiteral) {
    auto c = small_dca();
    // Comparing the whole text pins key order and number style too: amounts carry `.0`, while
    // counts and times don't.
    EXPECT_EQ(cycle::state_text(c), kState);
    auto back = cycle::read_state_text(kState);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);
    // Tag last, keys shuffled, an unknown key, a line feed after the value.
    std::string tag_last =
        R"({"later":[1],"engine":{"tpLeg":0,"trailPx":null,"peak":null,"trailOn":false,)"
        R"("committed":1000,"slPct":null,"trPct":null,"tpPct":5,"nso":0,"maxSo":1,"soNot":[500],)"
        R"("soPx":[90],"liq":null,"sl":null,"tp":105,"a":100,"m":500,"n":500,"q":5,"s":1,)"
        R"("engine":"dca"},"core":)" +
        kCore + "}\n";
    // The engine's values come before the tag that says which engine they belong to, so the reader
    // can't depend on seeing the tag first. Integers such as 1000 are accepted where the writer
    // gives 1000.0.
    auto shuffled = cycle::read_state_text(tag_last);
    ASSERT_TRUE(shuffled) << shuffled.error();
    EXPECT_EQ(*shuffled, c);
    // The array forms.
    std::string arrays = "[" + kCore +
                         R"(,["dca",1,5,500,500,100,105,null,null,[90],[500],1,0,)"
                         R"(5,null,null,1000,false,null,null,0]])";
    // In array form the tag is the first element of the engine, followed by its 20 values in key
    // order.
    auto from_arrays = cycle::read_state_text(arrays);
    ASSERT_TRUE(from_arrays) << from_arrays.error();
    EXPECT_EQ(*from_arrays, c);
}

TEST(StrategyCycleState, UnreadableTexts) {
    // Each case makes one edit to a readable text. Whole-number fields refuse a floating spelling
    // even if the value is whole, as with 1.7e12. In the last case `tpLeg` is missing; the tag
    // isn't counted, so the length reported is 19 and not 20.
    const std::pair<std::string, std::string> cases[] = {
        {edited(kState, R"("engine":"dca")", R"("engine":"Grid")"),
         "unknown variant `Grid`, expected `dca` or `grid`"},
        {edited(kState, R"("engine":"dca",)", ""), "missing field `engine`"},
        {edited(kState, R"("engine":"dca",)", R"("engine":"dca","engine":"dca",)"),
         "duplicate field `engine`"},
        {R"({"core":)" + kCore + "}", "missing field `engine`"},
        {kState + "x", "trailing characters"},
        {edited(kState, R"("cash":0.0)", R"("cash":null)"), "invalid type: null, expected f64"},
        {edited(kState, R"("seq":1,)", ""), "missing field `seq`"},
        {edited(kState, R"("legs":0)", R"("legs":-1)"),
         "invalid value: integer `-1`, expected u32"},
        {edited(kState, R"("nowMs":1700000040000)", R"("nowMs":1.7e12)"),
         "invalid type: floating point `1700000000000.0`, expected u64"},
        {edited(kState, R"("kind":"fill")", R"("kind":"Fill")"),
         "unknown variant `Fill`, expected one of `fill`, `funding`, `liquidation`"},
        {edited(kState, R"(,"leg":0)", ""), "missing field `leg`"},
        {edited(kState, R"("funding":false})", R"("funding":false,"mmr":0})"),
         "duplicate field `mmr`"},
        // Lists that disagree with their own counts.
        {edited(kState, R"("soPx":[90.0])", R"("soPx":[])"),
         "invalid length 0, expected `soPx` with `maxSo` (1) entries"},
        {edited(kState, R"("soNot":[500.0])", R"("soNot":[500.0,1.0])"),
         "invalid length 2, expected `soNot` with `maxSo` (1) entries"},
        {edited(kState, R"("nso":0)", R"("nso":2)"),
         "invalid value: `nso` 2, expected at most `maxSo` (1)"},
        {"[" + kCore +
             R"(,["dca",1,5,500,500,100,105,null,null,[90],[500],1,0,5,null,null,1000,false,null,null]])",
         "invalid length 19, expected struct DcaState with 20 elements"},
    };
    for (const auto& [text, message] : cases) {
        const std::string got = read_error(text);
        // Compares the start of the message, so whatever the reader adds after it, such as a
        // position, is not pinned.
        EXPECT_EQ(got.substr(0, message.size()), message) << text;
        EXPECT_NE(got, "<ok>");
    }
    EXPECT_EQ(read_error(kState + " \r\n\t"), "<ok>");
}

TEST(StrategyCycleState, CoreOptionalsAndMemoryOnlyFloor) {
    auto c = small_dca();
    c.core.dd_floor = -10;
    c.core.lot_step = 0.001;
    c.core.deadline_ms = 5;
    const std::string text = cycle::state_text(c);
    EXPECT_NE(text.find(R"("fundingUnknown":false,"lotStep":0.001,"events")"), std::string::npos);
    // The floor lives in memory and is never written, so a state that has been read back has none
    // until it is set again.
    EXPECT_EQ(text.find("ddFloor"), std::string::npos);
    auto back = ok(cycle::read_state_text(text));
    EXPECT_FALSE(back.core.dd_floor);
    EXPECT_EQ(back.core.lot_step, 0.001);
    // Without events and lot step, with nulls for the optionals.
    auto bare = ok(cycle::read_state_text(edited(
        edited(kState, R"(,"events":[)", R"(,"ignored":[)"), R"("exit":null)", R"("exit":null)")));
    // Renaming the key turned the stored fill into an unknown key, which is skipped. A missing
    // list reads as empty rather than as an error.
    EXPECT_TRUE(bare.core.events.empty());
    EXPECT_FALSE(bare.core.lot_step);
    EXPECT_FALSE(bare.core.exit);
    EXPECT_FALSE(bare.core.prev_close);
    // JSON has no NaN, so it is written as null, and `cash` doesn't accept null. Such a state can
    // be written but not read back.
    c.core.cash = NAN;
    EXPECT_NE(cycle::state_text(c).find(R"("cash":null)"), std::string::npos);
    EXPECT_NE(read_error(cycle::state_text(c)), "<ok>");
}

TEST(StrategyCycleState, CopiesOwnTheirPendingFills) {
    auto c = small_dca();
    ASSERT_EQ(c.core.events.size(), 1u);
    CycleState copy = c;
    EXPECT_EQ(copy.core.events, c.core.events);
    // The fall to 89 crosses the rung at 90. The step hands out the pending base fill together
    // with the rung's fill, hence two, and leaves the copy's list empty.
    auto fills = cycle::step_bar(copy, bar(1, 100, 100, 89, 89), false);
    EXPECT_EQ(fills.size(), 2u);
    EXPECT_TRUE(copy.core.events.empty());
    EXPECT_EQ(c.core.events.size(), 1u);
    // The engine state must be copied as well: the original still counts no safety fills.
    EXPECT_EQ(c.dca()->nso, 0);
}

TEST(StrategyCycleState, GridStateForms) {
    auto c = small_grid();
    const std::string text = cycle::state_text(c);
    // Both step forms are stored whatever the spacing: `d` is (110 - 90) / 4 = 5, and `r` is the
    // fourth root of 110 / 90, about 1.0514.
    EXPECT_NE(
        text.find(R"("engine":{"engine":"grid","levels":[90.0,95.0,100.0,105.0,110.0],)"
                  R"("side":[1,1,0,-1,-1],"qty":[1.0,1.0,1.0,1.0,1.0],)"
                  R"("orderNo":[0,1,2,3,4],"placedLeg":[0,0,0,0,0],"nextOrderNo":5,"n":4,)"
                  R"("geom":false,"r":1.0514473818433014,"d":5.0,"x":null,"trailingUp":false,)"
                  R"("trailLimit":null,"loStop":null,"hiStop":null,"tpTotal":null,)"
                  R"("lower":90.0,"upper":110.0,"pos":0.0,"a":0.0,"closes":0,"shifts":0,)"
                  R"("liq":null}})"),
        std::string::npos)
        << text;
    EXPECT_EQ(ok(cycle::read_state_text(text)), c);
    // Stops and dropped levels appear when set, and read back.
    c.grid()->stop_long = 0.05;
    c.grid()->drop_lo = 1;
    const std::string with_stops = cycle::state_text(c);
    EXPECT_NE(with_stops.find(R"("liq":null,"stopLong":0.05,"dropLo":1}})"), std::string::npos);
    EXPECT_EQ(ok(cycle::read_state_text(with_stops)), c);

    // The lists must agree with each other and with `n`: five levels need `n` = 4. The message
    // prints the sum unevaluated, so it still names `n` at the largest 64-bit value, where `n` + 1
    // would wrap to 0. Levels 95, 90 fail at index 1, the first one below its predecessor. At most
    // all 5 levels may be dropped, so 6 is refused.
    const std::pair<std::string, std::string> cases[] = {
        {edited(text, R"("qty":[1.0,1.0,1.0,1.0,1.0])", R"("qty":[1.0,1.0,1.0,1.0])"),
         "invalid length 4, expected `qty` with 5 entries"},
        {edited(text, R"("n":4)", R"("n":5)"),
         "invalid length 5, expected `levels` with `n` + 1 (5 + 1) entries"},
        {edited(text, R"("n":4)", R"("n":18446744073709551615)"),
         "invalid length 5, expected `levels` with `n` + 1 (18446744073709551615 + 1) entries"},
        {edited(text, R"("levels":[90.0,95.0)", R"("levels":[95.0,90.0)"),
         "invalid value: `levels` descend at index 1"},
        {edited(text, R"("liq":null})", R"("liq":null,"dropHi":6})"),
         "invalid value: dropped levels exceed the 5 levels"},
        {edited(text, R"("side":[1,1,0,-1,-1])", R"("side":[1,1,0,-1,200])"),
         "invalid value: integer `200`, expected i8"},
        {edited(text, R"("orderNo":[0,1,2,3,4])", R"("orderNo":[0,1,2,3,-4])"),
         "invalid value: integer `-4`, expected u32"},
        {edited(text, R"("closes":0,)", ""), "missing field `closes`"},
    };
    for (const auto& [bad, message] : cases) {
        const std::string got = read_error(bad);
        EXPECT_EQ(got.substr(0, message.size()), message) << bad;
    }
}

TEST(StrategyCycleState, RoundTripsAfterTrading) {
    auto d = small_dca();
    auto g = small_grid();
    g.core.lot_step = 0.5;
    for (int i = 1; i < 30; ++i) {
        // Opens run from 97 to 103 and closes differ by -1.7, 0 or 1.7, so prices stay between
        // 93.2 and 106. The grid levels 95, 100 and 105 are crossed, while the DCA rung at 90 is
        // never reached. Bar 20 peaks at 106, past the take profit at 105, so the DCA cycle is
        // stored closed, with an exit reason.
        const double o = 100 + (i % 7) - 3, c = o + ((i % 3) - 1) * 1.7;
        auto b = bar(i, o, std::max(o, c) + 1.3, std::min(o, c) - 2.1, c);
        cycle::step_bar(d, b, false);
        cycle::step_bar(g, b, false);
    }
    // Makes sure the grid really traded; otherwise the round trip below would prove little.
    EXPECT_GT(g.grid()->closes, 0u);
    EXPECT_EQ(ok(cycle::read_state_text(cycle::state_text(d))), d);
    EXPECT_EQ(ok(cycle::read_state_text(cycle::state_text(g))), g);
}

// The core's array form holds its 28 stored values in key order; the last
// two (lotStep, events) may be left off.
TEST(StrategyCycleState, CoreArrayForm) {
    const std::string costs = R"({"maker":0,"taker":0,"slippage":0,"mmr":0,"funding":false})";
    // Holds the first 26 values, up to `fundingUnknown`, without the closing bracket, so each case
    // can add its own ending.
    const std::string head = R"(["sb_abcdefgh2345",1,"dca","long",1700000040000,100,1,1000,1,)" +
                             costs + R"(,0,0,0,1,0,0,0,true,null,0,1700000040000,1700000040000,)" +
                             R"(null,null,0,false)";
    // Takes everything from the fill's first key on; dropping the last two characters, `]}`, then
    // leaves the bare fill object.
    const std::string fill = kCore.substr(kCore.find(R"({"clientId")"));
    const std::string events = "[" + fill.substr(0, fill.size() - 2) + "]";
    auto state_with = [&](const std::string& core) {
        return R"({"core":)" + core + R"(,"engine":)" + kEngine + "}";
    };
    auto full = cycle::read_state_text(state_with(head + ",0.001," + events + "]"));
    ASSERT_TRUE(full) << full.error();
    auto want = small_dca();
    want.core.lot_step = 0.001;
    EXPECT_EQ(*full, want);

    auto short_form = cycle::read_state_text(state_with(head + "]"));
    ASSERT_TRUE(short_form) << short_form.error();
    EXPECT_FALSE(short_form->core.lot_step);
    EXPECT_TRUE(short_form->core.events.empty());

    // Cutting at the last comma removes `fundingUnknown`, which has no default, and leaves 25
    // values.
    const std::string no_flag = head.substr(0, head.rfind(','));
    EXPECT_EQ(read_error(state_with(no_flag + "]")).substr(0, 52),
              "invalid length 25, expected struct CycleCore with 28");
    // A 29th value is refused, even after a null lot step and an empty list.
    EXPECT_NE(read_error(state_with(head + ",null,[],1]")), "<ok>");
}
