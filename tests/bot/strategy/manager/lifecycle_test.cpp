// Create, update, start, stop and archive through the commands, with the
// store behind them and a restart after each step.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "bot/strategy/bot_fixtures.h"
#include "bot/strategy/manager/env_fixture.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::BotRunState;

namespace {

class StrategyLifecycle : public CommandsTest {};

template <class T>
Status status_of(const Result<T>& r) {
    if (!r) return Err{r.error()};
    return {};
}

}  // namespace

TEST_F(StrategyLifecycle, CreateStartStopArchiveSurviveARestart) {
    const std::string id = create();
    restart();
    ASSERT_TRUE(manager->bot(id));
    EXPECT_EQ(manager->bot(id)->run_state, BotRunState::Stopped);

    ASSERT_TRUE(commands::strategy_start(*env, id).ok());
    EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Armed);
    ASSERT_TRUE(commands::strategy_stop(*env, id).ok());
    EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Stopped);
    ASSERT_TRUE(commands::strategy_archive(*env, id).ok());
    EXPECT_FALSE(manager->bot(id));
    restart();
    EXPECT_FALSE(manager->bot(id));
    EXPECT_EQ(commands::strategy_start(*env, id).error(), "botUnknown");
}

TEST_F(StrategyLifecycle, StartClearsTheReasonTheBotWasLeftStoppedFor) {
    const std::string id = create();
    manager->set_paused(id, "riskConfigUnreadable");
    auto v = commands::strategy_start(*env, id);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->pause_reason, std::nullopt);
    EXPECT_EQ(v->run_state, "armed");
}

TEST_F(StrategyLifecycle, FailedCreateWriteRegistersNothing) {
    fail_writes = true;
    auto v = commands::strategy_create(*env, dca_cfg());
    EXPECT_EQ(v.error(), "disk I/O error");
    EXPECT_TRUE(manager->bots().empty());
    fail_writes = false;
    restart();
    EXPECT_TRUE(manager->bots().empty());
}

TEST_F(StrategyLifecycle, AStopOfEveryBotTheStoreRefusesHoldsAndIsWrittenAgain) {
    const std::string id = create();
    ASSERT_TRUE(commands::strategy_start(*env, id).ok());
    fail_writes = true;
    commands::strategy_close_all(*env, std::nullopt);
    EXPECT_EQ(manager->bot(id)->run_state, BotRunState::Stopped);
    EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Armed);  // the row still says armed
    commands::retry_unsaved(*env);                             // the store still fails
    fail_writes = false;
    commands::retry_unsaved(*env);
    EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Stopped);
    EXPECT_TRUE(env->unsaved.empty());
}

// A command that stops a bot acts at once whatever the store says: the bot
// runs no more, the answer is its view, and the row is written again once
// the store takes it, so a restart finds it stopped.
TEST_F(StrategyLifecycle, AStopTheStoreRefusesActsAtOnceAndLastsAcrossARestart) {
    struct Case {
        const char* name;
        std::function<Status(const std::string&)> run;
    };
    const std::vector<Case> cases = {
        {"stop",
         [&](const std::string& id) { return status_of(commands::strategy_stop(*env, id)); }},
        {"close",
         [&](const std::string& id) {
             return status_of(commands::strategy_close(*env, id, "market"));
         }},
        {"archive", [&](const std::string& id) { return commands::strategy_archive(*env, id); }},
    };
    for (const auto& c : cases) {
        const std::string id = create();
        ASSERT_TRUE(commands::strategy_start(*env, id).ok()) << c.name;
        fail_writes = true;
        auto st = c.run(id);
        // An archive the store did not take is not an archive; its stop is.
        if (std::string(c.name) == "archive") {
            EXPECT_EQ(st.error(), "disk I/O error");
        } else {
            EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
        }
        EXPECT_EQ(manager->bot(id)->run_state, BotRunState::Stopped) << c.name;
        EXPECT_EQ(stored_bot(id)->run_state, BotRunState::Armed) << c.name;
        commands::retry_unsaved(*env);  // the store still fails
        fail_writes = false;
        commands::retry_unsaved(*env);
        restart();
        EXPECT_EQ(manager->bot(id)->run_state, BotRunState::Stopped) << c.name;
        ASSERT_TRUE(commands::strategy_archive(*env, id).ok()) << c.name;
    }
}

// A command whose write the store refuses answers the store's error, and
// neither the running bot nor the stored row takes the change.
TEST_F(StrategyLifecycle, AChangeTheStoreRefusesIsAnsweredAndNotTaken) {
    auto renamed = dca_cfg();
    renamed.name = "Renamed";
    auto unstopped = dca_cfg();
    dca_of(unstopped).stop_margin_pct.reset();
    dca_of(unstopped).sl_pct.reset();
    struct Case {
        const char* name;
        model::StrategyConfig config;
        bool armed;
        std::function<Status(const std::string&)> run;
    };
    const std::vector<Case> cases = {
        {"start", dca_cfg(), false,
         [&](const std::string& id) { return status_of(commands::strategy_start(*env, id)); }},
        {"update", dca_cfg(), true,
         [&](const std::string& id) {
             return status_of(commands::strategy_update(*env, id, renamed));
         }},
        {"apply stop", unstopped, false,
         [&](const std::string& id) { return status_of(commands::strategy_apply_stop(*env, id)); }},
    };
    for (const auto& c : cases) {
        const std::string id = create(c.config);
        if (c.armed) {
            ASSERT_TRUE(commands::strategy_start(*env, id).ok()) << c.name;
        }
        const auto before = *manager->bot(id);
        fail_writes = true;
        auto st = c.run(id);
        fail_writes = false;
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error(), "disk I/O error") << c.name;
        EXPECT_EQ(manager->bot(id)->run_state, before.run_state) << c.name;
        EXPECT_EQ(Json(manager->bot(id)->config), Json(before.config)) << c.name;
        EXPECT_EQ(stored_bot(id)->run_state, before.run_state) << c.name;
        EXPECT_EQ(Json(stored_bot(id)->config), Json(before.config)) << c.name;
        ASSERT_TRUE(commands::strategy_archive(*env, id).ok()) << c.name;
    }
}

TEST_F(StrategyLifecycle, FailedArchiveWriteKeepsTheBot) {
    const std::string id = create();
    fail_writes = true;
    EXPECT_EQ(commands::strategy_archive(*env, id).error(), "disk I/O error");
    ASSERT_TRUE(manager->bot(id));
    EXPECT_FALSE(manager->bot(id)->archived_at);
    fail_writes = false;
    restart();
    ASSERT_TRUE(manager->bot(id));
    ASSERT_TRUE(commands::strategy_archive(*env, id).ok());
    restart();
    EXPECT_FALSE(manager->bot(id));
}

TEST_F(StrategyLifecycle, TwoCreatesAtOnceCannotBothPassTheLimit) {
    for (int i = 0; i < 9; ++i) create();
    symbol_delay_ms = 100;  // both are past their count before either stores
    Result<StrategyBotView> a = Err{""}, b = Err{""};
    std::thread t1([&] { a = commands::strategy_create(*env, dca_cfg()); });
    std::thread t2([&] { b = commands::strategy_create(*env, dca_cfg()); });
    t1.join();
    t2.join();
    EXPECT_NE(a.ok(), b.ok());
    EXPECT_EQ((a.ok() ? b : a).error(), "maxBots");
    EXPECT_EQ(manager->bots().size(), 10u);
}

TEST_F(StrategyLifecycle, TheEleventhBotWaitsForAnArchive) {
    std::string first;
    for (int i = 0; i < 10; ++i) {
        auto id = create();
        if (i == 0) first = id;
    }
    EXPECT_EQ(commands::strategy_create(*env, dca_cfg()).error(), "maxBots");
    ASSERT_TRUE(commands::strategy_archive(*env, first).ok());
    EXPECT_TRUE(commands::strategy_create(*env, dca_cfg()).ok());
}

TEST_F(StrategyLifecycle, CreateBudgetAtTheLimit) {
    level = risk::model::RiskLevel::Calm;  // 30 %
    balance = 10'000;
    auto c = dca_cfg();
    c.budget = 3000;
    EXPECT_TRUE(commands::strategy_create(*env, c).ok());
    c.budget = 3000.01;
    EXPECT_EQ(commands::strategy_create(*env, c).error(), "budgetCapReached|budget|3000|3000");
    // The risk settings' own lower cap.
    manager->set_risk_values(StrategyRisk{15, 10.0});
    c.budget = 1000.01;
    EXPECT_EQ(commands::strategy_create(*env, c).error(), "budgetCapReached|budget|1000|1000");
}

TEST_F(StrategyLifecycle, CreateRefusals) {
    auto c = dca_cfg();
    c.exchange_id = "bybit";
    EXPECT_EQ(commands::strategy_create(*env, c).error(), "exchangeUnsupported|exchangeId");
    c = dca_cfg();
    c.symbol = "SOLUSDT";
    EXPECT_EQ(commands::strategy_create(*env, c).error(), "symbolUnknown|symbol");
    symbols.clear();
    EXPECT_EQ(commands::strategy_create(*env, dca_cfg()).error(), "symbolListUnavailable");
    symbols = {"BTCUSDT"};
    // Price 0.1234, step 1, min qty 1, min notional 5: the paper minimum is 5.06.
    rules =
        binance::SymbolRules{.step_size = 1, .min_qty = 1, .tick_size = 0.0001, .min_notional = 5};
    price = 0.1234;
    c = dca_cfg();
    dca_of(c).max_so = 2;
    c.budget = 12;  // three orders of about 3.5
    EXPECT_EQ(commands::strategy_create(*env, c).error(), "budgetBelowMinNotional|budget");
    c.budget = 17.1;  // the smallest order is 5.03
    auto v = commands::strategy_create(*env, c);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "paperOrderBelowSymbolMin|5.06|0.1234");
}

TEST_F(StrategyLifecycle, CreatedBotIsStoppedTrimmedAndFresh) {
    auto c = dca_cfg();
    c.name = "  My bot ";
    c.schema_version = 7;
    c.preset_id = "dca_long_classic";
    auto v = commands::strategy_create(*env, c);
    ASSERT_TRUE(v.ok());
    auto b = *manager->bot(v->id);
    EXPECT_EQ(b.id.size(), 15u);
    EXPECT_EQ(b.config.name, "My bot");
    EXPECT_EQ(b.config.schema_version, 1u);
    EXPECT_FALSE(b.config.preset_id);  // no built-in preset matches
    EXPECT_EQ(b.run_state, BotRunState::Stopped);
    EXPECT_EQ(b.peak_equity, 1000);
    EXPECT_EQ(b.created_at, kNoon);
    EXPECT_EQ(v->run_state, "stopped");
}

TEST_F(StrategyLifecycle, UpdateRules) {
    const std::string id = create();
    auto c = dca_cfg();
    // A live-locked bot is refused before its configuration is looked at.
    env->live_locks_bot = [&](const std::string& b) { return b == id; };
    c.name = "";
    EXPECT_EQ(commands::strategy_update(*env, id, c).error(), "liveEditLocked");
    env->live_locks_bot = {};
    EXPECT_EQ(commands::strategy_update(*env, id, c).error(), "nameInvalid|name");
    EXPECT_EQ(commands::strategy_update(*env, "sb_nope", dca_cfg()).error(), "botUnknown");

    ASSERT_TRUE(commands::strategy_start(*env, id).ok());
    c = dca_cfg();
    c.symbol = "ETHUSDT";
    EXPECT_EQ(commands::strategy_update(*env, id, c).error(), "stopFirst");
    ASSERT_TRUE(commands::strategy_stop(*env, id).ok());
    EXPECT_TRUE(commands::strategy_update(*env, id, c).ok());
    EXPECT_EQ(manager->bot(id)->config.symbol, "ETHUSDT");
}

TEST_F(StrategyLifecycle, UpdateWithAnOpenCycleChangesOnlyWhatDoesNotTrade) {
    const std::string id = create();
    auto bot = *manager->bot(id);
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    auto c = manager->bot(id)->config;
    c.budget = 900;
    EXPECT_EQ(commands::strategy_update(*env, id, c).error(), "cycleOpenLocked");
    c.budget = 1000;
    c.name = "Calm";
    ASSERT_TRUE(commands::strategy_update(*env, id, c).ok());
    EXPECT_TRUE(manager->has_open_cycle(id));
    EXPECT_EQ(manager->bot(id)->config.name, "Calm");
}

TEST_F(StrategyLifecycle, UpdateMovesPeakAndBreaker) {
    const std::string id = create();
    auto bot = *manager->bot(id);
    bot.realized_quote = 40;
    bot.cycles_done = 3;
    bot.peak_equity = 1040;
    manager->put_bot(bot);
    auto c = bot.config;
    c.budget = 1100;
    ASSERT_TRUE(commands::strategy_update(*env, id, c).ok());
    EXPECT_EQ(manager->bot(id)->peak_equity, 1140);
    const double peak = manager->portfolio_peak();
    c.portfolio_breaker = false;
    ASSERT_TRUE(commands::strategy_update(*env, id, c).ok());
    EXPECT_EQ(manager->portfolio_peak(), peak - 40);
    c.portfolio_breaker = true;
    ASSERT_TRUE(commands::strategy_update(*env, id, c).ok());
    EXPECT_EQ(manager->portfolio_peak(), peak);
}

TEST_F(StrategyLifecycle, StartNotesWhenTheFirstBarCanBeTaken) {
    const std::string id = create();
    auto v = commands::strategy_start(*env, id);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->run_state, "armed");
    EXPECT_EQ(loops_started, 1);
    auto notes = manager->notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "waitingFirstBar");
    EXPECT_EQ(notes[0].detail, std::to_string(kNoon - 30'000 + 120'000));  // 12:02:00
    ASSERT_TRUE(commands::strategy_start(*env, id).ok());
    EXPECT_EQ(manager->notes().size(), 2u);  // the last key was cleared first

    auto c = dca_cfg();
    c.start = model::StartCondition::price_cross(60000, model::CrossDir::Up);
    c.side = model::Side::Short;
    const std::string cross = create(c);
    ASSERT_TRUE(commands::strategy_start(*env, cross).ok());
    EXPECT_EQ(manager->notes().back().key, "waitingPriceCross");
    EXPECT_EQ(manager->notes().back().detail, "60000|up");
}

TEST_F(StrategyLifecycle, StartRefusals) {
    const std::string a = create();
    const std::string b = create();
    ASSERT_TRUE(commands::strategy_start(*env, a).ok());
    EXPECT_EQ(commands::strategy_start(*env, b).error(), "symbolBusy");

    auto dead = *manager->bot(b);
    dead.run_state = BotRunState::Dead;
    manager->put_bot(dead);
    EXPECT_EQ(commands::strategy_start(*env, b).error(), "botDead");

    ASSERT_TRUE(commands::strategy_stop(*env, a).ok());
    manager->trip_breaker(1);
    EXPECT_EQ(commands::strategy_start(*env, a).error(), "portfolioDdTripped");
    auto c = manager->bot(a)->config;
    c.portfolio_breaker = false;
    ASSERT_TRUE(commands::strategy_update(*env, a, c).ok());
    env->trading_blocked = [] { return std::optional<std::string>("riskConfigUnreadable"); };
    EXPECT_EQ(commands::strategy_start(*env, a).error(), "riskConfigUnreadable");
    env->trading_blocked = {};
    env->live_start_refusal = [](const std::string&) {
        return std::optional<std::string>("liveArmRequired");
    };
    EXPECT_EQ(commands::strategy_start(*env, a).error(), "liveArmRequired");
    env->live_start_refusal = {};
    EXPECT_TRUE(commands::strategy_start(*env, a).ok());  // outside the breaker
}

TEST_F(StrategyLifecycle, ReservationBeforeStart) {
    level = risk::model::RiskLevel::Calm;  // 30 % of 1000 = 300
    balance = 1000;
    auto c = dca_cfg();
    c.budget = 100;
    const std::string a = create(c);
    c.side = model::Side::Short;
    const std::string b = create(c);
    c.symbol = "ETHUSDT";
    c.budget = 150;
    const std::string third = create(c);
    ASSERT_TRUE(commands::strategy_start(*env, a).ok());
    ASSERT_TRUE(commands::strategy_start(*env, b).ok());
    EXPECT_EQ(commands::strategy_start(*env, third).error(), "budgetCapReached||100|300");
    // A stopped bot without a cycle holds nothing; with one, it does.
    ASSERT_TRUE(commands::strategy_stop(*env, b).ok());
    EXPECT_TRUE(commands::strategy_start(*env, third).ok());
    ASSERT_TRUE(commands::strategy_stop(*env, third).ok());
    auto bot = *manager->bot(b);
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    EXPECT_EQ(commands::strategy_start(*env, third).error(), "budgetCapReached||100|300");
}

TEST_F(StrategyLifecycle, ArchiveClosesAnOpenCycleFirst) {
    const std::string id = create();
    auto bot = *manager->bot(id);
    bot.realized_quote = 120;
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    price.reset();
    EXPECT_EQ(commands::strategy_archive(*env, id).error(), "priceUnavailable");
    EXPECT_TRUE(manager->has_open_cycle(id));
    price = 100;
    const double peak = manager->portfolio_peak();
    ASSERT_TRUE(commands::strategy_archive(*env, id).ok());
    EXPECT_FALSE(manager->bot(id));
    EXPECT_EQ(manager->portfolio_peak(), peak - 120);
    env->live_locks_bot = [](const std::string&) { return true; };
    const std::string other = create();
    EXPECT_EQ(commands::strategy_archive(*env, other).error(), "liveEditLocked");
}

TEST_F(StrategyLifecycle, StopKeepsDeadAndTheOpenCycle) {
    const std::string id = create();
    auto bot = *manager->bot(id);
    manager->put_state(bot, open_cycle(bot, bar(0, 100, 100, 100, 100)), venue::PaperVenue{});
    auto v = commands::strategy_stop(*env, id);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->open_cycle);
    bot = *manager->bot(id);
    bot.run_state = BotRunState::Dead;
    manager->put_bot(bot);
    EXPECT_EQ(commands::strategy_stop(*env, id)->run_state, "dead");
}
