// The paper catch-up pass inside the tick, against the fake product web
// service: the service's outcome of a signal, the missed minutes replayed
// (a 401 refreshed once), and what is noted when nothing can be learnt.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace vorlo::bot::engine {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

class CatchUpPassTest : public testing::EngineTest {
  public:
    CatchUpPassTest() { fake.set_mark("BTCUSDT", 65'000); }
    // The position opened now; then the app was closed for `gap_ms`.
    model::OpenPosition closed_for(int64_t gap_ms, std::string id = kUuid) {
        auto p = open_paper(65'000, 64'000, 67'000, std::move(id));
        clock.advance(gap_ms);
        return p;
    }
    // Minutes opening after `from`, flat at 65,100 but for a low at `dip_at`.
    void minutes(uint64_t from, int count, int dip_at, double dip) {
        std::vector<fakes::FakeService::FakeCandle> c;
        const int64_t first = static_cast<int64_t>(from / 60'000 + 1) * 60'000;
        for (int i = 0; i < count; ++i) {
            const double low = i == dip_at ? dip : 65'050;
            c.push_back({first + i * 60'000LL, 65'100, 65'150, low, 65'100});
        }
        service.add_candles("BTCUSDT", "futures", "1m", c);
    }
    Json outcome(std::string type, uint64_t at, std::optional<double> price) {
        Json o{{"exit_type", type},
               {"exit_at", utc_text(at)},
               {"market_type", "futures"},
               {"stop_loss", 64'000},
               {"take_profit", Json::array({67'000})}};
        if (price) o["exit_price"] = *price;
        return o;
    }
};

TEST_F(CatchUpPassTest, ServiceExitWithAPriceClosesThePositionThere) {
    sign_in();
    const auto p = closed_for(2 * 3'600'000);
    const uint64_t at = p.opened_at + 3'600'000;
    service.set_signal_outcome(kUuid, outcome("tp_hit", at, 66'990));
    engine.tick();
    EXPECT_TRUE(desk.book.empty());
    auto t = trades();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].exit_reason, "tp");
    EXPECT_DOUBLE_EQ(t[0].exit, 66'990);
    EXPECT_EQ(t[0].closed_at, at);
}

TEST_F(CatchUpPassTest, MissedStopIsReplayedAfterOneRefreshOfTheToken) {
    sign_in();
    const auto p = closed_for(2 * 3'600'000, "manual-1-00000001");
    minutes(p.opened_at, 120, 30, 63'500);
    service.revoke_access_tokens();  // the stored token answers 401 now
    engine.tick();
    EXPECT_EQ(service.count("POST", fakes::FakeService::kRefresh), 1u);
    EXPECT_TRUE(desk.book.empty());
    auto t = trades();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].exit_reason, "sl");
    EXPECT_DOUBLE_EQ(t[0].exit, 64'000);
    const uint64_t minute30 = (p.opened_at / 60'000 + 1) * 60'000 + 30 * 60'000;
    EXPECT_EQ(t[0].closed_at, minute30);
    // A signal id of another form never asks for an outcome.
    EXPECT_EQ(service.count("GET", std::string(fakes::FakeService::kSignals) + kUuid), 0u);
}

TEST_F(CatchUpPassTest, CandleWithoutAPriceIsLeftOutAndTheRestReplayed) {
    sign_in();
    const auto p = closed_for(2 * 3'600'000, "manual-1-00000002");
    minutes(p.opened_at, 120, 30, 63'500);
    const int64_t first = static_cast<int64_t>(p.opened_at / 60'000 + 1) * 60'000;
    service.add_candles("BTCUSDT", "futures", "1m",
                        {{first + 10 * 60'000LL + 30'000, 65'100, 0, 65'050, 65'100}});
    engine.tick();
    EXPECT_TRUE(desk.book.empty());
    auto t = trades();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].exit_reason, "sl");
    EXPECT_EQ(t[0].closed_at, static_cast<uint64_t>(first + 30 * 60'000LL));
}

TEST_F(CatchUpPassTest, WhatCannotBeLearntIsNotedAndTheStepStillRuns) {
    struct Case {
        const char* name;
        bool signed_in;
        int unauthorized;
        const char* code;
        const char* id;
    };
    for (const Case c :
         {Case{"signed out", false, 0, "paperCatchUpSignIn", kUuid},
          Case{"twice unauthorized", true, 2, "paperCatchUpUnavailable", "manual-3-00000003"}}) {
        SCOPED_TRACE(c.name);
        desk.reset();
        desk.regime = 0;
        if (c.signed_in) sign_in();
        closed_for(600'000, c.id);
        for (int i = 0; i < c.unauthorized; ++i)
            service.fail_next("GET", fakes::FakeService::kHistory, 401);
        engine.tick();
        EXPECT_EQ(desk.skips, std::vector<std::string>{c.code});
        ASSERT_EQ(desk.book.size(), 1u);
        EXPECT_EQ(desk.book[0].last_seen_ms, now());  // stepped without exit
        membership.logout();
    }
}

TEST_F(CatchUpPassTest, BarOpenedBeforeThePositionIsNotReplayed) {
    sign_in();
    clock.set_now(1'700'000'030'000);  // half a minute into a minute
    const auto p = closed_for(300'000, "manual-2-00000002");
    // The minute the position opened in dipped through the stop before it.
    service.add_candles(
        "BTCUSDT", "futures", "1m",
        {{static_cast<int64_t>(p.opened_at / 60'000 * 60'000), 65'100, 65'150, 63'000, 65'100}});
    engine.tick();
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(trades().empty());
}

TEST_F(CatchUpPassTest, UnknownSignalIdFallsBackToTheReplay) {
    sign_in();
    const auto p = closed_for(600'000);  // no outcome stored for it: 404
    minutes(p.opened_at, 9, -1, 0);
    engine.tick();
    EXPECT_EQ(service.count("GET", std::string(fakes::FakeService::kSignals) + kUuid), 1u);
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.skips.empty());
}

}  // namespace
}  // namespace vorlo::bot::engine
