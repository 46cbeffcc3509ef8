/*
 * Exercises the Pine commands through the command registry and, where typed fields are easier to
 * compare, by direct calls. The fixture joins a real store and Pine manager with stub bots, whose
 * scripted answers and call log show what a command passed on. Status gathers from all three:
 * configuration and running state from the bots, halts and runs from the manager, daily opens and
 * pending rows from the store. Time comes from a fake clock, so day and bar boundaries are exact.
 */
#include <gtest/gtest.h>

#include "bot/pinebot/commands.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "pine_fixture.h"
#include "platform/runtime.h"

using namespace vorlo;
using namespace vorlo::bot;
using namespace vorlo::bot::pinebot;
using namespace vorlo::bot::pinebot::testing;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;  // 22:13:20 UTC

// The hash matches the one used by claim(), so the rows written there belong to this script.
model::BotConfig pine_config() {
    auto c = model::BotConfig::new_default(model::BotKind::Pine, "binance");
    c.pine->symbols = {"BTCUSDT", "ETHUSDT"};
    c.pine->script_hash = "h1";
    c.pine->max_opens_per_day = 7;
    return c;
}

class PineCommands : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the registry is ready. The balance is read
    // through a callback at call time, which lets a test change it after registration.
    PineCommands() {
        commands::register_pine_bot_commands(
            registry, commands::PineCommandEnv{.bots = bots,
                                               .manager = manager,
                                               .store = store,
                                               .data_dir = data_dir,
                                               .clock = clock,
                                               .max_capital_quote = [this] { return balance; }});
    }
    // Writes a row in two steps, as counted and pending are set by the update and not by the
    // claim. The key must be new, or the first assertion fails. The created time also serves as
    // bar close time.
    void claim(const std::string& key, int64_t created, bool counted, bool pending,
               const std::string& body) {
        ASSERT_TRUE(*store.pine_claim(tmp.path(), store::PineClaim{.key = key,
                                                                   .script_hash = "h1",
                                                                   .symbol = "BTCUSDT",
                                                                   .body = body,
                                                                   .bar_close_ms = created,
                                                                   .created_ms = created}));
        ASSERT_TRUE(store.pine_update(tmp.path(), key, body, counted,
                                      pending ? std::optional<std::string>("{}") : std::nullopt));
    }
    // Serializes a whole PineResult, so the body can be read back later, unlike a hand-written
    // fragment that lacks fields.
    std::string result_body(const std::string& key) {
        PineResult r;
        r.key = key;
        r.outcome = "opened";
        return Json(r).dump();
    }

    fakes::TempDir tmp;
    fakes::FakeClock clock{kNow};
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    StubBots bots;
    PineManager manager{store, data_dir};
    std::optional<double> balance;
    // The lane and registry come last, so they are destroyed before the objects the registered
    // commands work on.
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
};

}  // namespace

TEST(PineDefaultConfig, SizedToTheBalance) {
    // Capital is capped at 100; 20.7 is cut to 20, yet 0.5 is kept and 0.004 falls to 0. The risk
    // share grows as capital shrinks, up to 5, and returns to 1 when capital is 0. A missing,
    // negative or NaN balance gives the plain 100 and 1.
    const std::tuple<std::optional<double>, double, double> cases[] = {
        {250, 100, 1},          {20.7, 20, 2.6}, {8, 8, 5},    {0.5, 0.5, 5},
        {std::nullopt, 100, 1}, {0.004, 0, 1},   {-3, 100, 1}, {std::nan(""), 100, 1},
    };
    for (const auto& [quote, capital, risk] : cases) {
        auto c = commands::pine_default_config(quote);
        EXPECT_EQ(c.kind, model::BotKind::Pine);
        EXPECT_EQ(c.exchange_id, "binance");
        EXPECT_DOUBLE_EQ(c.capital, capital) << quote.value_or(-1);
        EXPECT_DOUBLE_EQ(c.risk_per_trade_pct, risk) << quote.value_or(-1);
        ASSERT_TRUE(c.pine);
    }
}

// Without a configuration the answer equals a default-built status, so callers get a full object
// and not an error.
TEST_F(PineCommands, StatusOfNoBotReadsNothingElse) {
    auto st = registry.call("pine_status");
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(*st, Json(PineStatus{}));
}

TEST_F(PineCommands, StatusOfAConfiguredBot) {
    bots.config = pine_config();
    bots.config->mode = model::TradeMode::Live;
    bots.config->live = true;
    bots.running = true;
    bots.pilots = 2;
    // Midnight UTC, 80,000,000 ms before kNow. Row a lies one millisecond earlier and is not
    // counted today, row b sits exactly on midnight and is, and row c is today but not counted.
    // That gives one open, while b and c make two pending.
    const int64_t day = kNow - kNow % 86'400'000;
    claim("a", day - 1, true, false, "{}");
    claim("b", day, true, true, "{}");
    claim("c", day + 5, false, true, "{}");
    // Records a run for one of the two symbols, so the other must show up in the status with
    // nothing but its name.
    manager.ran("BTCUSDT", 5, 300, 12, {}, 77);
    manager.locked([](PineManager::Inner& in) { in.failed_in_a_row = 2; });
    manager.set_halt(std::string("pineHalted|3"));

    auto st = commands::status(commands::PineCommandEnv{bots, manager, store, data_dir, clock});
    EXPECT_TRUE(st.configured);
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.mode, model::TradeMode::Live);
    EXPECT_TRUE(st.armed);
    EXPECT_EQ(st.script_hash, "h1");
    EXPECT_EQ(st.timeframe, model::PineTimeframe::H1);
    EXPECT_EQ(st.halted, "pineHalted|3");
    EXPECT_EQ(st.failed_in_a_row, 2u);
    EXPECT_EQ(st.opens_today, 1u);
    EXPECT_EQ(st.max_opens_per_day, 7u);
    EXPECT_EQ(st.pending, 2u);
    EXPECT_EQ(st.pilot_left, 2u);
    // The next hourly close after 22:13:20 lies 2,800,000 ms ahead.
    EXPECT_EQ(st.next_bar_close, 1'700'002'800'000u);  // 23:00
    ASSERT_EQ(st.symbols.size(), 2u);
    EXPECT_EQ(st.symbols[0].bars_used, 300u);
    EXPECT_EQ(st.symbols[1], PineSymbolStatus{.symbol = "ETHUSDT"});
}

TEST_F(PineCommands, StatusWithoutPineSettingsOrStoreUsesDefaults) {
    bots.config = model::BotConfig::new_default(model::BotKind::Pine, "binance");
    bots.config->pine.reset();
    // On the boundary itself the next close is a full hour later, 1'700'006'400'000, not the
    // current instant.
    clock.set_now(1'700'002'800'000);  // exactly on a boundary
    // A data directory that could not be resolved must not fail the status; the figures from the
    // store fall back to zero.
    DataDir none{Err{"appDataDirUnavailable"}};
    auto st = commands::status(commands::PineCommandEnv{bots, manager, store, none, clock});
    EXPECT_TRUE(st.configured);
    EXPECT_FALSE(st.running);
    EXPECT_EQ(st.timeframe, model::PineTimeframe::H1);
    EXPECT_EQ(st.max_opens_per_day, model::PineSettings{}.max_opens_per_day);
    EXPECT_TRUE(st.symbols.empty());
    EXPECT_EQ(st.opens_today, 0u);
    EXPECT_EQ(st.next_bar_close, 1'700'006'400'000u);
}

TEST_F(PineCommands, SaveRefusesOtherKindsAndAnswersWhatWasSaved) {
    auto tv = model::BotConfig::new_default(model::BotKind::TradingView, "binance");
    auto refused = registry.call("pine_save_config", Json{{"config", tv}});
    EXPECT_EQ(refused.error(), "pineBotKind");
    // The wrong kind is refused before the bots are touched, so the call log stays empty.
    EXPECT_TRUE(bots.calls.empty());

    // An error from the bots reaches the caller unchanged, including the range after the bar.
    bots.apply_answer = Err{"botMaxPositionsRange|1–10"};
    EXPECT_EQ(registry.call("pine_save_config", Json{{"config", pine_config()}}).error(),
              "botMaxPositionsRange|1–10");
    bots.apply_answer = {};
    auto saved = registry.call("pine_save_config", Json{{"config", pine_config()}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, Json(pine_config()));
    EXPECT_EQ(*registry.call("pine_get_config"), Json(pine_config()));
}

TEST_F(PineCommands, StartAndStopAnswerTheStatus) {
    EXPECT_EQ(*registry.call("pine_get_config"), Json(nullptr));
    bots.config = pine_config();
    bots.start_answer = Err{"liveArmRequired"};
    EXPECT_EQ(registry.call("pine_start").error(), "liveArmRequired");
    bots.start_answer = {};
    auto started = registry.call("pine_start");
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["running"], true);
    auto stopped = registry.call("pine_stop");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["running"], false);
    // Stopping a stopped bot is not an error and is still passed on, which is why the log below
    // has two stops. The refused start is logged as well.
    EXPECT_EQ((*registry.call("pine_stop"))["running"], false);
    EXPECT_EQ(bots.calls, (std::vector<std::string>{"start", "start", "stop", "stop"}));
}

TEST_F(PineCommands, ResultsNewestFirstWithinTheLimit) {
    for (int i = 0; i < 503; ++i)
        claim("k" + std::to_string(i), kNow + i, false, false,
              result_body("k" + std::to_string(i)));
    // The newest row has a body that cannot be read as a result. It uses up one place of the limit
    // and is then skipped, so each count below is one less than the rows read.
    claim("broken", kNow + 600, false, false, R"({"key":"broken"})");
    // A failed call yields 9999, which matches no expected count and so cannot pass for an empty
    // list.
    auto count = [&](Json args) {
        auto r = registry.call("pine_results", args);
        return r ? r->size() : 9999;
    };
    // A limit of 0 is raised to 1, 501 is cut to 500, and no limit means 100. A negative limit is
    // refused, not raised.
    EXPECT_EQ(count(Json{{"limit", 0}}), 0u);  // the one row read does not read back
    EXPECT_EQ(count(Json{{"limit", 2}}), 1u);
    EXPECT_EQ(count(Json{{"limit", 501}}), 499u);
    EXPECT_EQ(count(Json::object()), 99u);
    auto top = registry.call("pine_results", Json{{"limit", 3}});
    ASSERT_TRUE(top);
    EXPECT_EQ((*top)[0]["key"], "k502");
    EXPECT_EQ((*top)[1]["key"], "k501");
    EXPECT_FALSE(registry.call("pine_results", Json{{"limit", -1}}));

    // The reason held by the directory is "x", but the command reports its own fixed code.
    DataDir none{Err{"x"}};
    EXPECT_EQ(commands::pine_results(commands::PineCommandEnv{bots, manager, store, none, clock},
                                     std::nullopt)
                  .error(),
              "appDataDirUnavailable");
}
