// The strategy manager's registry: install and resume at start-up, the
// walk's take and put, stops, pending closes, the hourly gate, notes and the
// breaker figures.
#include "bot/strategy/manager/registry.h"

#include <gtest/gtest.h>

#include "bot_fixtures.h"

namespace vorlo::bot::strategy {
namespace {

namespace t = testing;
using model::BotRunState;
using model::ExitReason;

// One row of the resume table. The stored state is used twice: as the bot's state when it is
// loaded and as the state handed to resume().
struct ResumeCase {
    BotRunState stored;
    bool with_cycle;
    BotRunState after_load;
    BotRunState after_resume;
};

// load() parks a bot that isn't Dead as Stopped, and resume() then brings back the stored state.
// InCycle is restored only if an open cycle was loaded with it; without one the bot falls back to
// Armed. Dead survives both steps unchanged.
TEST(StrategyRegistry, LoadStopsAndResumeRestoresRunStates) {
    const ResumeCase cases[] = {
        {BotRunState::Armed, false, BotRunState::Stopped, BotRunState::Armed},
        {BotRunState::Paused, true, BotRunState::Stopped, BotRunState::Paused},
        {BotRunState::InCycle, false, BotRunState::Stopped, BotRunState::Armed},
        {BotRunState::InCycle, true, BotRunState::Stopped, BotRunState::InCycle},
        {BotRunState::Dead, true, BotRunState::Dead, BotRunState::Dead},
    };
    for (const auto& c : cases) {
        StrategyManager m;
        auto bot = t::dca_bot();
        bot.run_state = c.stored;
        std::vector<cycle::CycleState> cycles;
        if (c.with_cycle) cycles.push_back(t::open_cycle(bot, t::bar(0, 100, 100, 100, 100)));
        m.load({bot}, cycles, {}, {});
        EXPECT_EQ(m.bot(bot.id)->run_state, c.after_load);
        m.resume(bot.id, c.stored);
        EXPECT_EQ(m.bot(bot.id)->run_state, c.after_resume);
        EXPECT_EQ(m.has_open_cycle(bot.id), c.with_cycle);
    }
}

TEST(StrategyRegistry, LoadDropsCyclesOfUnknownBotsAndClosedCycles) {
    StrategyManager m;
    auto bot = t::dca_bot();
    auto other = t::dca_bot("sb_cccccccccccc");
    auto closed = t::open_cycle(bot, t::bar(0, 100, 100, 100, 100));
    closed.core.close(ExitReason::Tp);
    // Neither cycle may be kept: the first belongs to a bot that isn't in the loaded list, and the
    // second belongs to a known bot but is already closed.
    m.load({bot}, {t::open_cycle(other, t::bar(0, 100, 100, 100, 100)), closed}, {}, {});
    EXPECT_EQ(m.open_cycle_count(), 0u);
    EXPECT_FALSE(m.live_target(bot.id));
}

TEST(StrategyRegistry, TakeAndPutStateMoveTheCycleOutAndBack) {
    StrategyManager m;
    auto bot = t::dca_bot();
    m.load({bot}, {t::open_cycle(bot, t::bar(0, 100, 100, 100, 100))}, {}, {});
    // Taking the state moves the cycle out of the registry but leaves the bot listed, so between
    // take and put has_open_cycle() is false for a bot that still exists.
    auto taken = m.take_state(bot.id);
    ASSERT_TRUE(taken && taken->cycle);
    EXPECT_FALSE(m.has_open_cycle(bot.id));
    EXPECT_TRUE(m.bot(bot.id));
    // Putting back a bot with archived_at set removes it from the registry instead of storing it.
    taken->bot.archived_at = 9;
    m.put_state(taken->bot, std::nullopt, venue::PaperVenue{});
    EXPECT_FALSE(m.bot(bot.id));
    EXPECT_FALSE(m.has_open_cycle(bot.id));
    EXPECT_FALSE(m.take_state("sb_nobody"));
}

// Each bot tests one condition: a is armed and covered, b has portfolio_breaker off, and d is
// covered but Dead. Only a may be returned, already in its Stopped state.
TEST(StrategyRegistry, StopWhereWithBreakerFlagStopsOnlyCoveredActiveBots) {
    StrategyManager m;
    auto a = t::dca_bot("sb_aaaaaaaaaaaa", 1);
    auto b = t::dca_bot("sb_bbbbbbbbbbbb", 2);
    b.config.portfolio_breaker = false;
    auto d = t::dca_bot("sb_dddddddddddd", 3);
    d.run_state = BotRunState::Dead;
    for (const auto& x : {a, b, d}) m.put_bot(x);
    auto stopped = m.stop_where(true);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].id, a.id);
    EXPECT_EQ(stopped[0].run_state, BotRunState::Stopped);
    EXPECT_EQ(m.bot(b.id)->run_state, BotRunState::Armed);
    EXPECT_EQ(m.bot(d.id)->run_state, BotRunState::Dead);
}

TEST(StrategyRegistry, BotsSortByCreationThenId) {
    StrategyManager m;
    // The two bots with creation value 5 go in with the larger id first, so insertion order alone
    // can't give the expected result.
    m.put_bot(t::dca_bot("sb_bbbbbbbbbbbb", 5));
    m.put_bot(t::dca_bot("sb_aaaaaaaaaaaa", 5));
    m.put_bot(t::dca_bot("sb_cccccccccccc", 1));
    auto v = m.bots();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].id, "sb_cccccccccccc");
    EXPECT_EQ(v[1].id, "sb_aaaaaaaaaaaa");
}

TEST(StrategyRegistry, RemoveBotKeepsCycleAndLastNote) {
    StrategyManager m;
    auto bot = t::dca_bot();
    m.load({bot}, {t::open_cycle(bot, t::bar(0, 100, 100, 100, 100))}, {{bot.id, {}}}, {});
    m.set_paused(bot.id, "priceStale");
    m.mark_pending_close(bot.id, ExitReason::Manual);
    m.note(bot.id, "BTCUSDT", "k", std::nullopt, 1);
    m.remove_bot(bot.id);
    EXPECT_TRUE(m.has_open_cycle(bot.id));
    EXPECT_FALSE(m.paused_reason(bot.id));
    EXPECT_TRUE(m.pending_closes().empty());
    // The same note is dropped as a repeat although the bot is gone, which shows that removal
    // keeps the memory of its last note.
    m.note(bot.id, "BTCUSDT", "k", std::nullopt, 2);
    EXPECT_EQ(m.notes().size(), 1u);
}

TEST(StrategyRegistry, CompactionGateIsHourly) {
    StrategyManager m;
    EXPECT_TRUE(m.compact_due(10'000'000));
    EXPECT_FALSE(m.compact_due(10'000'000 + 3'599'999));
    // A time before the last run is not due either. A plain unsigned difference would wrap to a
    // huge value here and open the gate.
    EXPECT_FALSE(m.compact_due(5));
    // The hour counts from the last accepted call, so the two refused calls in between must not
    // move the mark.
    EXPECT_TRUE(m.compact_due(10'000'000 + 3'600'000));
}

TEST(StrategyRegistry, NotesDropRepeatsKeepFiftyAndRetractOnlyTheNewest) {
    StrategyManager m;
    m.note("b", "S", "a", std::nullopt, 1);
    m.note("b", "S", "a", std::nullopt, 2);
    m.note("b", "S", "cycleClosed", std::nullopt, 3);
    m.note("b", "S", "cycleClosed", std::nullopt, 4);
    m.note("", "—", "x", std::nullopt, 5);
    m.note("", "—", "x", std::nullopt, 6);
    // Six notes leave five: the repeated "a" is dropped, while repeats of cycleClosed and notes
    // with an empty bot id are kept.
    EXPECT_EQ(m.notes().size(), 5u);
    // The newest note of "b" is cycleClosed, so asking to retract "a" changes nothing, even though
    // an older "a" exists.
    m.retract_note("b", {"a"});
    EXPECT_EQ(m.notes().size(), 5u);
    m.retract_note("b", {"cycleClosed"});
    EXPECT_EQ(m.notes().size(), 4u);
    for (int i = 0; i < 60; ++i) m.note("", "—", "y", std::to_string(i), 10 + i);
    auto n = m.notes();
    ASSERT_EQ(n.size(), 50u);
    // Details 0 to 59 are added and the newest 50 stay, so the oldest one left is 10.
    EXPECT_EQ(n.front().detail, "10");
}

TEST(StrategyRegistry, BreakerTripsAtTheDrawdownAndRearmsOnALaterDay) {
    StrategyManager m;
    auto a = t::dca_bot("sb_aaaaaaaaaaaa", 1);
    a.config.budget = 600;
    auto b = t::dca_bot("sb_bbbbbbbbbbbb", 2);
    b.config.budget = 400;
    m.put_bot(a);
    m.put_bot(b);
    EXPECT_EQ(m.breaker_budget(), 1000);
    EXPECT_FALSE(m.breaker_check(40, 1000));
    EXPECT_EQ(m.portfolio_peak(), 40);
    // From the peak of 40, -109.99 is a fall of 149.99 and just misses. At -110 the fall is 150,
    // 15 percent of the 1000 budget, and the limit itself counts.
    EXPECT_FALSE(m.breaker_check(-109.99, 1000));
    EXPECT_TRUE(m.breaker_check(-110, 1000));
    m.trip_breaker(86'400'000);
    // Times are in milliseconds and 86'400'000 is one day, so rearming is refused on the day of
    // the trip and accepted on the next.
    EXPECT_FALSE(m.rearm_breaker(86'400'000).ok());
    EXPECT_TRUE(m.rearm_breaker(2 * 86'400'000).ok());
    EXPECT_FALSE(m.portfolio_tripped());
    EXPECT_EQ(m.portfolio_peak(), 0);
}

TEST(StrategyRegistry, DayRollSnapshotsOnceAndDayPnlCountsNewBotsFromBudget) {
    StrategyManager m;
    auto a = t::dca_bot();
    m.put_bot(a);
    auto snap = m.roll_day(86'400'000, std::nullopt);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->at(a.id), 1000);
    EXPECT_FALSE(m.roll_day(86'400'000, std::nullopt));
    a.realized_quote = 25;
    m.put_bot(a);
    auto late = t::dca_bot("sb_llllllllllll", 9);
    late.realized_quote = -5;
    m.put_bot(late);
    // The first bot gained 25 since the snapshot. The late one isn't in the snapshot and is
    // measured from its budget, giving -5, so the sum is 20.
    EXPECT_EQ(m.day_pnl_quote(86'400'000), 20);
    EXPECT_EQ(m.day_pnl_quote(0), 0);
}

TEST(StrategyRegistry, BotIdsUseTheUuidVersionNibble) {
    for (int i = 0; i < 50; ++i) {
        auto id = new_bot_id();
        ASSERT_EQ(id.size(), 15u);
        EXPECT_EQ(id.substr(0, 3), "sb_");
        for (char ch : id.substr(3))
            EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '2' && ch <= '7'));
        // Byte 6 of a version 4 UUID is 0100xxxx, so its low five bits are 0 to 15, the letters a
        // to p in this alphabet. Fifty rounds matter because an unrestricted character would land
        // there half the time.
        EXPECT_TRUE(id[3 + 6] >= 'a' && id[3 + 6] <= 'p') << id;
    }
}

}  // namespace
}  // namespace vorlo::bot::strategy
