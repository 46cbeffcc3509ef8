// The desk bridge over the app's real managers.
#include "link/bridge.h"

#include <gtest/gtest.h>

#include "link/link_app.h"

namespace vorlo::link {
namespace {

using bot::BotKind;
using testing::LinkApp;

DeskBridge bridge(LinkApp& app) {
    return DeskBridge(app.state.desk_bridge_env);
}

Json reply_json(const AckReply& r) {
    return Json(r);
}

TEST(DeskBridgeStatus, NothingOpen) {
    LinkApp app;
    const auto s = bridge(app).status();
    EXPECT_TRUE(s.bots_running.empty());
    EXPECT_EQ(s.open_positions, 0u);
    EXPECT_EQ(s.exposure_pct, 0);
    EXPECT_EQ(s.effective_bets, 0);
    EXPECT_EQ(s.today_net_pct, 0);
    EXPECT_TRUE(s.skips_today.empty());
    EXPECT_FALSE(s.kill_switch_tripped);
}

TEST(DeskBridgeStatus, CountsTheBookOfTheModeInForce) {
    LinkApp app;
    auto& bots = app.state.bots;
    bots.add_position(app.position(BotKind::Futures, "p1", false, 100));
    bots.add_position(app.position(BotKind::Spot, "p2", false, 150));
    {
        const auto s = bridge(app).status();
        EXPECT_EQ(s.open_positions, 2u);
        // Against the risk settings' balance of 1000.
        EXPECT_DOUBLE_EQ(s.exposure_pct, 25);
        EXPECT_DOUBLE_EQ(s.effective_bets, 1.7);
    }
    // A live position turns the report to the live book.
    bots.add_position(app.position(BotKind::TradingView, "p3", true, 300));
    {
        const auto s = bridge(app).status();
        EXPECT_EQ(s.open_positions, 1u);
        EXPECT_DOUBLE_EQ(s.exposure_pct, 30);
        EXPECT_DOUBLE_EQ(s.effective_bets, 1.0);
    }
    bots.cache_equity(wall_ms(system_clock()), 600);
    EXPECT_DOUBLE_EQ(bridge(app).status().exposure_pct, 50);
}

TEST(DeskBridgeStatus, SkipReasonsByCountThenName) {
    LinkApp app;
    for (const char* r : {"a", "c", "b", "c", "a", "c", "b", "c", "c"})
        app.state.bots.push_skip("BTCUSDT", r);
    const auto s = bridge(app).status();
    ASSERT_EQ(s.skips_today.size(), 3u);
    EXPECT_EQ(Json(s.skips_today).dump(),
              R"([{"reason":"c","count":5},{"reason":"a","count":2},{"reason":"b","count":2}])");
}

TEST(DeskBridgeStatus, EffectiveBets) {
    const struct {
        uint32_t n;
        double want;
    } cases[] = {{0, 0}, {1, 1.0}, {2, 1.7}, {4, 2.6}, {10, 3.8}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(effective_bets(c.n), c.want) << c.n;
}

TEST(DeskBridgeCommands, StopOpeningCountsEveryOpenPosition) {
    LinkApp app;
    auto& bots = app.state.bots;
    bots.add_position(app.position(BotKind::Futures, "f1", false, 100));
    bots.add_position(app.position(BotKind::Pine, "x1", false, 100));
    const auto r = bridge(app).stop_opening(BotSelector::Futures);
    EXPECT_EQ(reply_json(r).dump(), R"({"code":"stopped","open":2})");
    EXPECT_EQ(bots.open_count(), 2u);
    const auto all = bridge(app).stop_opening(BotSelector::All);
    EXPECT_EQ(all.code, "stopped");
    EXPECT_FALSE(bots.any_running());
}

TEST(DeskBridgeCommands, CloseAllClosesTheSelectedKindsOnly) {
    LinkApp app;
    auto& bots = app.state.bots;
    {
        const auto none = bridge(app).close_all(BotSelector::Spot);
        EXPECT_EQ(reply_json(none).dump(), R"({"code":"closed","closed":0})");
    }
    bots.add_position(app.position(BotKind::Spot, "s1", false, 100));
    bots.add_position(app.position(BotKind::Spot, "s2", false, 100));
    bots.add_position(app.position(BotKind::Futures, "f1", false, 100));
    const auto r = bridge(app).close_all(BotSelector::Spot);
    // Paper positions close at the engine's price; other kinds stay.
    EXPECT_EQ(reply_json(r).dump(), R"({"code":"closed","closed":2})");
    EXPECT_EQ(r.english(), "2 positions closed");
    EXPECT_EQ(bots.open_count_for(BotKind::Spot), 0u);
    EXPECT_EQ(bots.open_count_for(BotKind::Futures), 1u);
    auto trades = app.state.store.list_trades(*app.state.data_dir.path(), 10);
    ASSERT_TRUE(trades);
    ASSERT_EQ(trades->size(), 2u);
    EXPECT_EQ((*trades)[0].exit_reason, "remoteKill");
}

TEST(DeskBridgeCommands, StartStartsNothing) {
    LinkApp app;
    EXPECT_EQ(bridge(app).start(BotSelector::All).code, "nothing_to_start");
    const uint64_t now = wall_ms(system_clock());
    app.state.bots.set_tripped_day(now / bot::kDayMs * bot::kDayMs);
    EXPECT_EQ(bridge(app).start(BotSelector::Futures).code, "kill_switch_tripped");
    app.state.bots.set_tripped_day(now / bot::kDayMs * bot::kDayMs - bot::kDayMs);
    EXPECT_EQ(bridge(app).start(BotSelector::All).code, "nothing_to_start");
}

}  // namespace
}  // namespace vorlo::link
