#include <gtest/gtest.h>

#include <fstream>

#include "bot/pinebot/act.h"
#include "bot/pinebot/lines.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "pine_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::pinebot::testing;

namespace {

PineResult result(std::string outcome, std::optional<Direction> side = Direction::Long) {
    PineResult r;
    r.symbol = "ETHUSDT";
    r.script_hash = "h1";
    r.bar_close_ms = 1'700'003'600'000;
    r.key = bar_key(r.script_hash, r.symbol, r.bar_close_ms);
    r.timeframe = PineTimeframe::H1;
    r.bar_close = 3000;
    r.outcome = std::move(outcome);
    r.side = side;
    r.bot_name = "Trend";
    return r;
}

class Results : public ::testing::Test {
  protected:
    store::PineClaim claim_of(const PineResult& r) {
        return store::PineClaim{.key = r.key,
                                .script_hash = r.script_hash,
                                .symbol = r.symbol,
                                .body = "{}",
                                .bar_close_ms = static_cast<int64_t>(r.bar_close_ms),
                                .created_ms = clock.now_ms()};
    }
    act::SaveEnv env() { return act::SaveEnv{store, data_dir, bots, events}; }

    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    StubBots bots;
    RecordingEvents events;
    RecordingLines lines;
};

}  // namespace

TEST_F(Results, SaveReplacesTheClaimedRowAndTellsThePage) {
    auto r = result("livePending|liveOrderUnconfirmed");
    ASSERT_TRUE(*store.pine_claim(tmp.path(), claim_of(r)));
    act::save(env(), r, true, std::string(R"({"p":1})"));
    auto bodies = store.pine_results(tmp.path(), 10);
    ASSERT_TRUE(bodies);
    ASSERT_EQ(bodies->size(), 1u);
    EXPECT_EQ(json::read_text<PineResult>(bodies->front()).value(), r);
    EXPECT_EQ(*store.pine_opens_since(tmp.path(), 0), 1u);
    auto pend = store.pine_pending(tmp.path());
    ASSERT_EQ(pend->size(), 1u);
    EXPECT_EQ(pend->front().pending, R"({"p":1})");
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].first, "pine:result");
    EXPECT_EQ(events.events()[0].second.dump(), "\"pine:h1:ETHUSDT:1700003600000\"");
    EXPECT_TRUE(bots.skips.empty());

    r.outcome = "opened";
    act::save(env(), r, true, std::nullopt);
    EXPECT_TRUE(store.pine_pending(tmp.path())->empty());
}

TEST_F(Results, FailuresBecomeOneSkipNoteAndTheEventStillGoesOut) {
    std::ofstream(tmp / "file") << "x";
    struct Case {
        DataDir dir;
        PineResult r;
        std::string detail;
    };
    auto not_utf8 = result("opened");
    not_utf8.bot_name = "\xc3";
    Case cases[] = {
        {DataDir(Err{"homeMissing"}), result("opened"), "appDataDirUnavailable"},
        {DataDir(tmp.path()), not_utf8, "storeWriteFailed"},
        {DataDir(tmp / "file"), result("opened"), "storeDirFailed"},
    };
    for (auto& c : cases) {
        StubBots b;
        RecordingEvents ev;
        store::StoreManager s{clock};
        act::save(act::SaveEnv{s, c.dir, b, ev}, c.r, false, std::nullopt);
        ASSERT_EQ(b.skips.size(), 1u) << c.detail;
        EXPECT_EQ(b.skips[0].symbol, "ETHUSDT");
        EXPECT_EQ(b.skips[0].code, "storeWriteFailed");
        EXPECT_EQ(b.skips[0].detail.value_or("").substr(0, c.detail.size()), c.detail);
        ASSERT_EQ(ev.events().size(), 1u);
        EXPECT_EQ(ev.events()[0].second, Json(c.r.key));
    }
}

TEST_F(Results, LinesOfALiveBot) {
    auto opened = result("opened", Direction::Short);
    opened.filled_qty = 0.5;
    opened.fill_price = 3010.25;
    auto no_qty = result("flipped");
    no_qty.fill_price = 3000;
    auto refused = result("pineBudgetFull|40.00");
    refused.symbol = "BTCUSDT";
    const std::pair<PineResult, std::string> cases[] = {
        {opened, "Pine LIVE open: sell ETHUSDT 0.5 at 3010.25 (Trend)"},
        {no_qty, "Pine LIVE open: buy ETHUSDT ? at 3000 (Trend)"},
        {refused,
         "Pine bot action not executed: buy BTCUSDT 1h (Trend) \u00b7 pineBudgetFull|40.00"},
        {result("positionNotFound", std::nullopt),
         "Pine bot action not executed: close ETHUSDT 1h (Trend) \u00b7 positionNotFound"},
    };
    for (const auto& [r, line] : cases) {
        RecordingLines l;
        lines::notify(l, r, true);
        ASSERT_EQ(l.lines.size(), 1u) << line;
        EXPECT_EQ(l.lines[0], std::make_tuple(line, std::string("botError"), true));
    }
}

TEST_F(Results, NoLineForPaperOrForAClose) {
    for (auto outcome : {"opened", "flipped", "closed", "pineStale"})
        lines::notify(lines, result(outcome), false);
    lines::notify(lines, result("closed", std::nullopt), true);
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(act::now_ms(fakes::FakeClock(-5)), 0u);
}
