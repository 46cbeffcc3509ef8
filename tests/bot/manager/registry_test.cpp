/*
 * Exercises the manager's state from start to deletion: which bots run, their configurations, the
 * position book with its marks and close claims, pilot counters, the kill switch, skip notes and
 * the status built from them. Many tests make a change through the manager and then read the
 * store's meta keys, since memory and store must agree after a success and the earlier state must
 * survive a failed write. Tests over a table of cases build a fresh manager per case, but the
 * engine, risk and blocked fields belong to the fixture and have to be reset by hand. JudgeLedger
 * is tested alone, with no store or clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bot/manager/judged.h"
#include "fakes/full_disk.h"
#include "fixture.h"

namespace vorlo::bot::testing {
namespace {

using model::TradeMode;

// Integer division drops the part of the day already gone: 1,700,000,000,000 becomes
// 1,699,920,000,000, a whole number of days.
constexpr uint64_t kDayStart = static_cast<uint64_t>(kNow) / kDayMs * kDayMs;

// The case tables below take a Registry&, and their lambdas can reach the fixture's members
// through it only because those are public.
class Registry : public BotFixture {};

// Where two refusals could apply, the earlier check has to win. The kill switch case has no
// configuration and the unarmed live case also has 0 positions, yet each reports the first problem
// met. Reordering the checks in start changes which message the user sees.
TEST_F(Registry, StartRefusesInOrder) {
    struct Case {
        const char* name;
        BotKind kind;
        std::function<void(Registry&)> setup;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"retired even when configured", BotKind::Futures,
         [](Registry& t) {
             auto c = BotConfig::new_default(BotKind::Futures, "binance");
             t.bots->configure(c);
         },
         "signalsRetired"},
        {"kill switch before the configuration", BotKind::TradingView,
         [](Registry& t) { t.bots->set_tripped_day(kDayStart); }, "botDailyLossTripped"},
        {"not configured", BotKind::TradingView, [](Registry&) {}, "botNotConfigured"},
        {"live mode without arming", BotKind::TradingView,
         [](Registry& t) {
             auto c = tv_config();
             c.mode = TradeMode::Live;
             c.max_positions = 0;  // would fail validation, but comes later
             t.bots->configure(c);
         },
         "liveArmRequired"},
        {"data health block", BotKind::TradingView,
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.blocked = "riskConfigUnreadable";
         },
         "riskConfigUnreadable"},
        {"invalid configuration", BotKind::TradingView,
         [](Registry& t) {
             auto c = tv_config();
             c.max_positions = 0;
             t.bots->configure(c);
         },
         "botMaxPositionsMin"},
        {"capital above the cap", BotKind::TradingView,
         [](Registry& t) {
             auto c = tv_config();
             c.capital = 251;
             t.bots->configure(c);
             // The cap is cut to whole units in the message: 250.7 shows as 250, where rounding
             // would show 251, the very capital being refused.
             t.risk.cap = 250.7;
         },
         "botCapitalAboveCap|250"},
    };
    for (const auto& c : cases) {
        // Configurations and the tripped day live in the manager, so a new one clears them;
        // blocked and the cap live in the fixture and are cleared separately.
        bots = make();
        blocked.reset();
        risk.cap = 0;
        c.setup(*this);
        auto st = bots->start(c.kind);
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error(), c.want) << c.name;
        EXPECT_FALSE(bots->any_running()) << c.name;
    }
}

// The saved list leaves out a bot that is live, even while it runs. Pine starts first and live, so
// only "tradingview" is written; once it is back on paper and started again, both are written, in
// kind order and not in start order.
TEST_F(Registry, RunningKindsKeepsOnlyPaperBotsInKindOrder) {
    auto pine = pine_config();
    pine.mode = TradeMode::Live;
    pine.live = true;
    bots->configure(pine);
    bots->configure(tv_config());
    ASSERT_TRUE(bots->start(BotKind::Pine).ok());
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    EXPECT_EQ(meta("running_kinds"), "tradingview");

    pine.mode = TradeMode::Paper;
    pine.live = false;
    bots->configure(pine);
    // Starting a running bot is no error, and it rewrites the saved list, which is how the switch
    // to paper reaches the store.
    ASSERT_TRUE(bots->start(BotKind::Pine).ok());  // already running: validated again
    EXPECT_EQ(meta("running_kinds"), "tradingview,pine");
    EXPECT_EQ(bots->running_bots(), (std::vector<std::pair<BotKind, bool>>{
                                        {BotKind::Pine, false}, {BotKind::TradingView, false}}));
    EXPECT_EQ(engine.loops, 1);  // one loop, however many starts

    bots->stop(BotKind::TradingView);
    bots->stop(BotKind::TradingView);  // not running: rewritten all the same
    EXPECT_EQ(meta("running_kinds"), "pine");
}

TEST_F(Registry, RunningListTextsRoundTrip) {
    EXPECT_EQ(running_body({BotKind::Pine, BotKind::TradingView}), "tradingview,pine");
    EXPECT_EQ(running_body({}), "");
    // Spaces around a name are trimmed, and unknown or empty names are skipped without failing the
    // whole list.
    EXPECT_EQ(parse_running(" pine , nope,,tradingview "),
              (std::vector<BotKind>{BotKind::Pine, BotKind::TradingView}));
}

// Memory may change only after the store has accepted the write. Otherwise the bot would trade on
// settings that are gone after a restart.
TEST_F(Registry, AFailedStoreWriteKeepsTheEarlierConfiguration) {
    // With no data directory there is nowhere to write; the directory's own error is passed on and
    // no configuration is kept in memory.
    DataDir nowhere{Err{"appDataDirUnavailable"}};
    BotManager m(BotEnv{.store = store, .data_dir = nowhere, .clock = clock});
    EXPECT_EQ(m.store_config(tv_config()).error(), "appDataDirUnavailable");
    EXPECT_FALSE(m.config_for(BotKind::TradingView));

    ASSERT_TRUE(bots->store_config(tv_config()).ok());
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    auto lower = tv_config();
    lower.capital = 5;
    // The 1 is a new pilot count. It is refused together with the configuration, so the count
    // stays at 0.
    EXPECT_EQ(bots->store_config(lower, 1).error(), "storeWriteFailed");
    EXPECT_EQ(bots->config_for(BotKind::TradingView), tv_config());
    EXPECT_EQ(bots->pilot_left(BotKind::TradingView), 0u);
    disk.make_room();
    EXPECT_EQ(*meta("bot_config.tradingview"), *tv_config().to_stored_text());
}

// Within one kind, add_position_if_free refuses a symbol already held, whatever its letter case,
// and a signal id already used, even on another symbol. Kinds do not block each other, so Pine may
// hold btcusdt beside TradingView.
TEST_F(Registry, PositionBookKeepsOnePositionPerSymbolAndSignal) {
    EXPECT_TRUE(bots->add_position_if_free(position("s1", BotKind::TradingView, "BTCUSDT")));
    EXPECT_FALSE(bots->add_position_if_free(position("s2", BotKind::TradingView, "btcusdt")));
    EXPECT_FALSE(bots->add_position_if_free(position("s1", BotKind::TradingView, "ETHUSDT")));
    EXPECT_TRUE(bots->add_position_if_free(position("s2", BotKind::Pine, "btcusdt")));
    EXPECT_TRUE(bots->holds_symbol(BotKind::TradingView, "BtcUsdt"));
    EXPECT_EQ(bots->open_count(), 2u);
    EXPECT_EQ(bots->open_count_for(BotKind::Pine), 1u);

    auto moved = position("s1", BotKind::TradingView, "BTCUSDT");
    moved.sl = 97;
    EXPECT_TRUE(bots->update_position(moved));
    // An update never adds: an unknown signal returns false.
    EXPECT_FALSE(bots->update_position(position("zz", BotKind::TradingView, "XRPUSDT")));
    EXPECT_EQ(bots->positions_snapshot()[0].sl, 97);

    // add_position skips both checks, so the book now has two rows for s1. Removal goes by id and
    // kind, not by symbol, and takes both.
    bots->add_position(position("s1", BotKind::TradingView, "SOLUSDT"));  // unchecked
    bots->remove_position("s1", BotKind::TradingView);                    // removes both
    EXPECT_EQ(bots->open_count_for(BotKind::TradingView), 0u);
}

// A mark is the last usable price seen for a position. Zero, negative, NaN and infinite prices are
// ignored, so the mark stays at 105 with its time of 10.
TEST_F(Registry, MarksTakeOnlyPositivePricesAndGoWithTheirPosition) {
    auto p = position("s1", BotKind::TradingView, "BTCUSDT");
    bots->add_position(p);
    bots->record_mark(p, 10, 105);
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        bots->record_mark(p, 20, bad);
    auto marks = bots->marks_of(bots->positions_snapshot());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].price, 105);
    EXPECT_EQ(marks[0].at_ms, 10u);
    EXPECT_DOUBLE_EQ(marks[0].pnl_pct, 5);
    // 5% of the position's capital of 20; the leverage of 3 does not enter.
    EXPECT_DOUBLE_EQ(marks[0].pnl_usdt, 1);

    bots->remove_position("s1", BotKind::TradingView);
    EXPECT_TRUE(bots->marks_of(bots->positions_snapshot()).empty());
    // The same id comes back without its old mark, so a reopened position cannot show a stale
    // price.
    bots->add_position(p);
    EXPECT_TRUE(bots->marks_of(bots->positions_snapshot()).empty());  // dropped for good
}

// The limit is inclusive: a mark at 1,000 still counts at 61,000 and ends at 61,001. No open
// position is needed for it.
TEST_F(Registry, WatchedRecentlyEndsAfterSixtySeconds) {
    bots->mark_watched("s1", BotKind::Pine, 1'000);
    EXPECT_TRUE(bots->watched_recently("s1", BotKind::Pine, 61'000));
    EXPECT_FALSE(bots->watched_recently("s1", BotKind::Pine, 61'001));
    // With unsigned times, now minus mark would wrap to a huge age here, so a clock that stepped
    // back needs its own handling.
    EXPECT_TRUE(bots->watched_recently("s1", BotKind::Pine, 0));  // mark later than now
    EXPECT_FALSE(bots->watched_recently("s1", BotKind::TradingView, 1'000));
}

// Only one caller at a time may close a position, and only one that is in the book. Asking for an
// unknown id fails and must leave no claim behind, or that id would stay blocked.
TEST_F(Registry, ClaimsMakeACloseExclusiveAndTheGuardAlwaysReleases) {
    bots->add_position(position("s1", BotKind::Pine, "BTCUSDT"));
    EXPECT_FALSE(bots->claim_open("gone", BotKind::Pine));
    EXPECT_FALSE(bots->close_claims().claimed("gone", BotKind::Pine));
    {
        auto guard = bots->claim_open_guard("s1", BotKind::Pine);
        ASSERT_TRUE(guard);
        EXPECT_FALSE(bots->claim_open("s1", BotKind::Pine));
        EXPECT_FALSE(bots->claim_open_guard("s1", BotKind::Pine));
    }
    // Unwinding destroys the guard, so a close that throws still gives the claim back. Without
    // that the position could never be claimed again; the last line shows it can.
    try {
        auto guard = bots->claim_open_guard("s1", BotKind::Pine);
        throw std::runtime_error("close failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(bots->claim_open("s1", BotKind::Pine));
}

// Each source of exposure is tried on a manager with no other: a live position, a configuration
// with the live flag set though its bot was never started, and a stored live row that could not be
// read. Paper positions do not count.
TEST_F(Registry, LiveExposureCountsPositionsArmedBotsAndHeldOutRows) {
    EXPECT_FALSE(bots->has_live_exposure());
    bots->add_position(position("s1", BotKind::Pine, "BTCUSDT"));
    EXPECT_FALSE(bots->has_live_exposure());
    bots->add_position(position("s2", BotKind::Pine, "ETHUSDT", true));
    EXPECT_TRUE(bots->has_live_exposure());

    bots = make();
    auto c = tv_config();
    c.live = true;
    bots->configure(c);
    EXPECT_TRUE(bots->has_live_exposure());

    bots = make();
    bots->set_unreadable_live({"pine s9"});
    EXPECT_TRUE(bots->has_live_exposure());
}

// The counter is unsigned and has to stop at 0: using a pilot with none left must not wrap to
// about four billion. Changing it in memory and saving it are separate steps.
TEST_F(Registry, PilotCountersAndTheirStoredText) {
    bots->pilot_used(BotKind::Pine);
    EXPECT_EQ(bots->pilot_left(BotKind::Pine), 0u);
    bots->save_pilot_left(BotKind::Pine);
    EXPECT_EQ(meta("pilot_left.pine"), "0");
    bots->set_pilot(BotKind::Pine, 1);
    bots->pilot_used(BotKind::Pine);
    bots->pilot_used(BotKind::Pine);
    EXPECT_EQ(bots->pilot_left(BotKind::Pine), 0u);

    // Saved text is trimmed and may carry a plus sign. Anything else that is no number in the
    // 32-bit range reads as no value: 4294967295 is the largest accepted, and one more is refused,
    // not wrapped to 0.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> texts = {
        {" 2 ", 2},
        {"+2", 2},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"x", std::nullopt},
        {"4294967296", std::nullopt},
        {"4294967295", 4294967295u}};
    for (const auto& [text, want] : texts) {
        set_meta("pilot_left.tradingview", text);
        EXPECT_EQ(bots->saved_pilot(BotKind::TradingView), want) << "'" << text << "'";
    }
}

// Disarming clears the live flag and the armed terms but keeps the mode, so the configuration
// still says Live and a start needs arming again.
TEST_F(Registry, DisarmKeepsEverythingButTheLiveFlag) {
    auto c = tv_config();
    c.live = true;
    c.mode = TradeMode::Live;
    bots->configure(c);
    bots->set_armed_terms(BotKind::TradingView, signal_terms(c, 10));
    bots->set_armed_terms(BotKind::Pine, signal_terms(pine_config(), 10));
    set_meta("running_kinds", "untouched");
    // False because the bot was not running. In that case the saved list is left alone, unlike
    // stop, which rewrites it each time; the marker text would show any write.
    EXPECT_FALSE(bots->disarm_and_stop(BotKind::TradingView));
    EXPECT_EQ(meta("running_kinds"), "untouched");
    auto after = *bots->config_for(BotKind::TradingView);
    c.live = false;
    EXPECT_EQ(after, c);
    EXPECT_FALSE(bots->armed_terms(BotKind::TradingView));
    bots->disarm(BotKind::Pine);  // no configuration: only the terms go
    EXPECT_FALSE(bots->armed_terms(BotKind::Pine));
    EXPECT_FALSE(bots->config_for(BotKind::Pine));
}

// Tripping stops the bots, empties the saved running list and stores the start of the UTC day. The
// switch holds while that day is the current one, so it ends by itself at midnight with nothing to
// reset, and status follows the same rule.
TEST_F(Registry, KillSwitchHoldsForTheUtcDayOnly) {
    bots->configure(tv_config());
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    bots->trip_kill_switch();
    EXPECT_FALSE(bots->any_running());
    EXPECT_TRUE(bots->kill_switch_tripped());
    EXPECT_EQ(meta("running_kinds"), "");
    EXPECT_EQ(meta("tripped_day"), std::to_string(kDayStart));
    EXPECT_EQ(bots->start(BotKind::TradingView).error(), "botDailyLossTripped");
    EXPECT_TRUE(bots->status().kill_switch_tripped);

    // The last millisecond of the day still counts as tripped.
    clock.set_now(static_cast<int64_t>(kDayStart + kDayMs) - 1);
    EXPECT_TRUE(bots->kill_switch_tripped());
    clock.advance(1);  // UTC midnight
    EXPECT_FALSE(bots->kill_switch_tripped());
    EXPECT_FALSE(bots->status().kill_switch_tripped);
    EXPECT_TRUE(bots->start(BotKind::TradingView).ok());
}

// Tripped on a full disk, the switch holds at once and both its writes land
// once the store takes writes, so a restart finds it tripped and the bot stopped.
TEST_F(Registry, AKillSwitchTheStoreRefusesIsWrittenOnceItTakesWrites) {
    bots->configure(tv_config());
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    bots->trip_kill_switch();
    EXPECT_FALSE(bots->any_running());
    ASSERT_FALSE(reasons().empty());
    // The first part is the note's reason, the second the store's error as its detail; here both
    // have the same text.
    EXPECT_EQ(reasons().front(), "storeWriteFailed:storeWriteFailed");
    disk.make_room();
    bots->retry_unsaved();
    EXPECT_EQ(meta("running_kinds"), "");
    EXPECT_EQ(meta("tripped_day"), std::to_string(kDayStart));
    // A second manager over the same store and clock plays the restart; it knows only what restore
    // reads back.
    auto again = make();
    again->restore();
    EXPECT_TRUE(again->kill_switch_tripped());
    EXPECT_FALSE(again->any_running());
}

// Of 31 notes, r0 to r30, the oldest falls out. The clock moves on after each push, so r30 carries
// kNow + 30.
TEST_F(Registry, SkipNotesKeepTheNewestThirty) {
    for (int i = 0; i < 31; ++i) {
        bots->push_skip("BTCUSDT", "r" + std::to_string(i));
        clock.advance(1);
    }
    auto notes = bots->skips_newest_first();
    ASSERT_EQ(notes.size(), 30u);
    EXPECT_EQ(notes.front().reason, "r30");
    EXPECT_EQ(notes.back().reason, "r1");
    EXPECT_EQ(notes.front().at_ms, static_cast<uint64_t>(kNow) + 30);
    EXPECT_EQ(bots->status().recent_skips.front().reason, "r30");
}

// Kind, signal and reason decide whether a note is new; the detail does not. The second "stopLost"
// is dropped although its detail differs, and the first detail "a" stays.
TEST_F(Registry, SkipOnceNotesEachReasonOncePerSignalAndKind) {
    bots->skip_once(BotKind::Pine, "s1", "BTCUSDT", "stopLost", "a");
    bots->skip_once(BotKind::Pine, "s1", "BTCUSDT", "stopLost", "b");
    bots->skip_once(BotKind::Pine, "s1", "BTCUSDT", "other");
    bots->skip_once(BotKind::TradingView, "s1", "BTCUSDT", "stopLost");
    EXPECT_EQ(reasons(), (std::vector<std::string>{"stopLost", "other", "stopLost:a"}));
}

// judge and note_once return true only when the entry is new. Both memories are bounded per kind,
// so after enough further entries an old one is forgotten and counts as new again.
TEST(JudgeLedgerTest, JudgesOnceTurnsOverAndClearsSettingsVerdicts) {
    JudgeLedger l;
    EXPECT_TRUE(l.judge(BotKind::Pine, "a"));
    EXPECT_FALSE(l.judge(BotKind::Pine, "a"));
    EXPECT_TRUE(l.judge(BotKind::TradingView, "a"));
    for (size_t i = 0; i < kJudgedPerKind; ++i) (void)l.judge(BotKind::Pine, std::to_string(i));
    EXPECT_TRUE(l.judge(BotKind::Pine, "a"));  // turned over, recorded again

    EXPECT_TRUE(l.note_once(BotKind::Pine, "x", "c"));
    for (size_t i = 0; i < kNotesPerKind; ++i)
        (void)l.note_once(BotKind::Pine, "n", std::to_string(i));
    EXPECT_TRUE(l.note_once(BotKind::Pine, "x", "c"));

    // The Pine entries were judged without a verdict, so there is nothing to clear, and the note
    // recorded just above remains.
    EXPECT_EQ(l.clear_settings_verdicts(BotKind::Pine), 0u);  // no verdicts recorded
    EXPECT_FALSE(l.note_once(BotKind::Pine, "x", "c"));       // notes untouched
    (void)l.judge(BotKind::Spot, "v1", "tooOld");
    (void)l.judge(BotKind::Spot, "v2", "notASettingsVerdict");
    (void)l.note_once(BotKind::Spot, "v1", "whatever");
    // Of the two verdicts only "tooOld" depends on settings, so only v1 may be judged again after
    // a change. Its note goes with it, or the new judgement would stay silent; v2 keeps its entry.
    EXPECT_EQ(l.clear_settings_verdicts(BotKind::Spot), 1u);
    EXPECT_FALSE(l.judged(BotKind::Spot, "v1"));
    EXPECT_TRUE(l.judged(BotKind::Spot, "v2"));
    EXPECT_TRUE(l.note_once(BotKind::Spot, "v1", "whatever"));
}

// Fixes the JSON the page receives before anything is configured: a bot without a configuration is
// null, not a missing key, and an unset time is 0.
TEST_F(Registry, StatusOfAFreshManager) {
    Json j;
    model::to_json(j, bots->status());
    EXPECT_EQ(j["liveTradingEnabled"], true);
    EXPECT_EQ(j["binanceIsProduction"], true);
    EXPECT_EQ(j["tradingview"], nullptr);
    EXPECT_EQ(j["btcRegime"], "unknown");
    EXPECT_EQ(j["killSwitchTripped"], false);
    EXPECT_EQ(j["liveVenues"], Json::array({"binance"}));
    EXPECT_EQ(j["tradingBlocked"], nullptr);
    EXPECT_EQ(j["vaultResetLiveAt"], 0);
    EXPECT_FALSE(bots->cached_equity());
}

// While breakeven is not armed, the stop of 95 loses 5% of 20, which is 1 USDT. Once armed, the
// status shows the entry of 100, though the position's own sl is still 95.
TEST_F(Registry, StatusShowsTheStopAtEntryOnceBreakevenIsArmed) {
    auto p = position("s1", BotKind::Pine, "BTCUSDT");
    bots->add_position(p);
    EXPECT_EQ(bots->status().at_stop[0].stop, 95);
    EXPECT_DOUBLE_EQ(bots->status().at_stop[0].pnl_usdt, -1);
    p.breakeven_armed = true;
    bots->update_position(p);
    EXPECT_EQ(bots->status().at_stop[0].stop, 100);

    // The setting is trimmed before it is compared, and "1" turns the sandbox on while "true" does
    // not. In the sandbox 8 venues are listed as live, against binance alone outside it.
    sandbox = " 1 ";
    EXPECT_TRUE(bots->status().venue_sandbox);
    EXPECT_EQ(bots->status().live_venues.size(), 8u);
    sandbox = "true";
    EXPECT_FALSE(bots->status().venue_sandbox);
}

// Each case adds one obstacle to a configured bot, apart from the first, and the running one also
// holds a position to show that running is reported first. A journal that cannot be read refuses
// the deletion too: not knowing about an entry in flight is treated like having one.
TEST_F(Registry, DeletionRefusesWhileAnythingOfTheBotMayBeActive) {
    struct Case {
        const char* name;
        std::function<void(Registry&)> setup;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"not configured", [](Registry&) {}, "botNotConfigured"},
        {"running, with positions too",
         [](Registry& t) {
             t.bots->configure(tv_config());
             ASSERT_TRUE(t.bots->start(BotKind::TradingView).ok());
             t.bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT"));
         },
         "deleteRunning"},
        {"open paper position",
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT"));
         },
         "deleteOpenPositions"},
        {"held-out live row",
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.bots->set_unreadable_live({"tradingview s1"});
         },
         "deleteOpenPositions"},
        {"unreadable journal",
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.engine.inflight = Err{"journalUnreadable"};
         },
         "deleteCheckFailed"},
        {"entry in flight",
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.engine.inflight = std::vector<BotKind>{BotKind::Pine, BotKind::TradingView};
         },
         "deleteEntryInFlight"},
        {"leftover close order",
         [](Registry& t) {
             t.bots->configure(tv_config());
             t.engine.leftover_kind = BotKind::TradingView;
             t.engine.leftovers = 1;
         },
         "deleteExchangeOrders"},
    };
    for (const auto& c : cases) {
        bots = make();
        // Resetting the count is enough: with 0 leftovers it does not matter which kind
        // leftover_kind still names.
        engine.inflight = std::vector<BotKind>{};
        engine.leftovers = 0;
        c.setup(*this);
        auto st = bots->delete_bot(BotKind::TradingView);
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error(), c.want) << c.name;
    }
}

// Deletion has to clear both the store and memory. A saved counter or armed terms left behind
// would pass to the next bot configured under the same kind.
TEST_F(Registry, DeletionRemovesTheBotsSettingsCounterAndTerms) {
    ASSERT_TRUE(bots->store_config(tv_config()).ok());
    bots->set_pilot(BotKind::TradingView, 2);
    bots->save_pilot_left(BotKind::TradingView);
    bots->set_armed_terms(BotKind::TradingView, signal_terms(tv_config(), 10));
    bots->set_unreadable_live({"pine s1"});  // another kind's row does not block
    ASSERT_TRUE(bots->delete_bot(BotKind::TradingView).ok());
    EXPECT_FALSE(meta("bot_config.tradingview"));
    EXPECT_FALSE(meta("pilot_left.tradingview"));
    EXPECT_FALSE(bots->config_for(BotKind::TradingView));
    EXPECT_EQ(bots->pilot_left(BotKind::TradingView), 0u);
    EXPECT_FALSE(bots->armed_terms(BotKind::TradingView));
    // A second deletion finds nothing and is refused, as for a bot that never existed.
    EXPECT_EQ(bots->delete_bot(BotKind::TradingView).error(), "botNotConfigured");
}

}  // namespace
}  // namespace vorlo::bot::testing
