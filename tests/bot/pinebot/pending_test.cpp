// Settling live entries whose fill was unknown when the bar was handled.
#include <gtest/gtest.h>

#include "bot/pinebot/pending.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "pine_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::pinebot::testing;
namespace model = vorlo::bot::model;

namespace {

class Pending : public ::testing::Test {
  protected:
    act::ActEnv env() {
        return act::ActEnv{.store = store,
                           .data_dir = data_dir,
                           .bots = bots,
                           .trading = trading,
                           .lines = lines,
                           .events = events,
                           .clock = clock};
    }
    // A handled bar whose live entry was sent `age_ms` ago and is not confirmed.
    PineResult store_pending(const std::string& symbol, uint64_t age_ms,
                             std::optional<std::string> pending_text = std::nullopt) {
        // The row is claimed first and then updated with its pending text, because pine_update
        // works on a key that pine_claim has already entered.
        PineResult r;
        r.symbol = symbol;
        r.script_hash = "h";
        r.bar_close_ms = 1'700'002'800'000;
        r.key = bar_key("h", symbol, r.bar_close_ms);
        r.bar_close = 100;
        r.outcome = "livePending|liveOrderUnconfirmed";
        r.side = Direction::Short;
        r.bot_name = "Trend";
        r.mode = TradeMode::Live;
        // The sending time is counted back from the clock at this moment. Later calls move the
        // clock on 1 ms each, so a row is slightly older than age_ms once settling starts.
        PinePending p{
            .planned = trading.position("manual-pine-" + symbol, symbol, Direction::Short),
            .tp = model::Level::pct(4),
            .sl = model::Level::pct(2),
            .sent_at = static_cast<uint64_t>(clock.now_ms()) - age_ms};
        p.planned.qty = 0.5;
        const auto body = *to_text(r);
        EXPECT_TRUE(*store.pine_claim(tmp.path(), store::PineClaim{.key = r.key,
                                                                   .script_hash = "h",
                                                                   .symbol = symbol,
                                                                   .body = body,
                                                                   .bar_close_ms = 1,
                                                                   .created_ms = clock.now_ms()}));
        // A caller may pass its own pending text, which lets a test plant a row that cannot be
        // parsed.
        EXPECT_TRUE(store.pine_update(tmp.path(), r.key, body, true,
                                      pending_text ? *pending_text : *to_text(p)));
        clock.advance(1);  // keeps the rows in order
        return r;
    }
    // Keyed by symbol, so a test should store one row per symbol. A failed store read gives an
    // empty map, and a body that does not parse is skipped.
    std::map<std::string, PineResult> stored() {
        std::map<std::string, PineResult> out;
        for (const auto& body : store.pine_results(tmp.path(), 100).value_or({}))
            if (auto r = json::read_text<PineResult>(body)) out[r->symbol] = *r;
        return out;
    }

    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    StubBots bots;
    PaperTrading trading{bots, clock};
    RecordingEvents events;
    RecordingLines lines;
    PineManager manager{store, data_dir};
};

}  // namespace

TEST_F(Pending, EachAnswerSettlesItsRowAndTheUnknownWaitUpToAnHour) {
    store_pending("AAAUSDT", 5'000);            // filled
    store_pending("BBBUSDT", 5'000);            // failed
    store_pending("CCCUSDT", 3'599'000);        // unknown, young: left
    store_pending("DDDUSDT", 3'600'000);        // unknown, an hour old: given up
    store_pending("EEEUSDT", 5'000, "{\"x\"");  // does not read back: left, not asked
    // Answers are handed out in call order, so they line up with the first four rows. CCCUSDT is
    // 3'599'003 ms old by now, still under the hour, and DDDUSDT is 3'600'002 ms old, just past
    // it.
    trading.pending_answers = {PendingFilled{.fill_price = 99, .filled_qty = 0.5}, PendingFailed{},
                               PendingUnknown{}, PendingUnknown{}};
    pending::resolve_pending_all(env(), manager);

    // Four questions for five rows: the unreadable one uses up no answer.
    EXPECT_EQ(trading.ages().size(), 4u);
    auto rs = stored();
    const auto& filled = rs["AAAUSDT"];
    EXPECT_EQ(filled.outcome, "opened");
    EXPECT_EQ(filled.position_id, "manual-pine-AAAUSDT");
    EXPECT_EQ(filled.requested_qty, 0.5);
    EXPECT_EQ(filled.filled_qty, 0.5);
    EXPECT_EQ(filled.fill_price, 99);
    // (100 - 99) / 100 is 1 %, positive because a lower fill is worse for a short.
    EXPECT_EQ(filled.slippage_pct, 1.0);  // a short filled 1 % below the close
    EXPECT_EQ(rs["BBBUSDT"].outcome, "liveOrderFailed");
    EXPECT_EQ(rs["CCCUSDT"].outcome, "livePending|liveOrderUnconfirmed");
    // Giving up drops the livePending prefix and keeps the reason.
    EXPECT_EQ(rs["DDDUSDT"].outcome, "liveOrderUnconfirmed");

    auto left = *store.pine_pending(tmp.path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].key, bar_key("h", "CCCUSDT", 1'700'002'800'000));
    EXPECT_EQ(left[1].key, bar_key("h", "EEEUSDT", 1'700'002'800'000));
    EXPECT_EQ(*store.pine_opens_since(tmp.path(), 0), 5u);  // settled rows stay counted

    // One line for each settled row: filled, failed and given up. The two rows left pending send
    // none.
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(std::get<0>(lines.lines[0]), "Pine LIVE open: sell AAAUSDT 0.5 at 99 (Trend)");
    EXPECT_EQ(std::get<0>(lines.lines[1]),
              "Pine bot action not executed: sell BBBUSDT 1h (Trend) \u00b7 liveOrderFailed");
    EXPECT_EQ(events.events().size(), 3u);

    // Within 10 s nothing is asked again; after that the young one is.
    clock.advance(9'000);
    pending::resolve_pending_all(env(), manager);
    EXPECT_EQ(trading.ages().size(), 4u);
    clock.advance(1'000);
    pending::resolve_pending_all(env(), manager);
    EXPECT_EQ(trading.ages().size(), 5u);
}
