/*
 * Drives the bot commands against a vault and a store in a temporary folder, with an engine and
 * risk limits that the tests set. The usual path is that apply_config saves a configuration or
 * configure puts one in place, the bot is then armed, started, stopped or closed, and the manager,
 * the stored meta values and the recorded closes are checked. Arming needs a saved configuration,
 * an unlocked vault with a trade-only key, the word LIVE and the current margin at risk. The
 * full-disk tests show which commands wait for their save and which act first and save later.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bot/manager/commands.h"
#include "fakes/full_disk.h"
#include "fixture.h"
#include "lib/command_table.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "vault/manager.h"

namespace vorlo::bot::testing {
namespace {

using namespace bot::commands;
using model::TradeMode;

// Adds a vault and a command registry to the bot fixture. Tests either call the command functions
// directly or go through call(), which also covers the reading of arguments and the JSON of the
// answers.
class Commands : public BotFixture {
  public:
    // A sandbox setting left in the environment could change which venues may be armed, and the
    // bybit refusal below counts on it being unset.
    Commands() { ::unsetenv(model::kVenueSandboxEnv); }

    // An unlocked vault holding one Binance key of the given permission.
    void vault_with_key(vault::CredentialPermission permission) {
        // An ASSERT in a helper leaves only the helper, so after a failure here the calling test
        // still runs on, without a key.
        ASSERT_TRUE(vault.create(vault_path, "correct horse").ok());
        vault::ExchangeCredential c;
        c.exchange_id = "binance";
        c.label = "main";
        c.api_key = SecretString(std::string_view("AKEY"));
        c.api_secret = SecretString(std::string_view("SECRET"));
        c.permission = permission;
        ASSERT_TRUE(vault.add(vault_path, std::move(c)).ok());
    }
    // A TradingView configuration that gets past the passphrase check of arming, which asks for a
    // stored hash. Plain tv_config() has none and is refused with tvLiveNeedsPassphrase.
    static BotConfig armable_tv() {
        auto c = tv_config();
        c.tv->passphrase_hash = "$argon2id$v=19$m=8192,t=1,p=1$c2FsdA$aGFzaA";
        return c;
    }
    Result<BotDeskStatus> arm(BotKind kind, std::string_view word, std::optional<double> at_risk) {
        return bot_set_live(*bots, vault, kind, true, word, at_risk);
    }
    // The amount that arming expects to be told, worked out from the stored configuration and the
    // current leverage limit. The kind must be configured first, since the result of config_for is
    // dereferenced unchecked. Call it again after changing the budget, or the amount no longer
    // matches.
    double margin(BotKind kind) {
        return signal_terms(*bots->config_for(kind), risk.lev).margin_at_risk_usdt;
    }
    // Built on first use and then kept. It is bound to the manager that bots holds at that moment,
    // so a test that replaces bots has to do so before its first call().
    cmd::Registry& registry() {
        if (!registry_) {
            registry_ = std::make_unique<cmd::Registry>(command_table(), lane_);
            register_bot_commands(*registry_, BotCommandEnv{.bots = *bots, .vault = vault});
        }
        return *registry_;
    }
    Result<Json> call(std::string_view name, Json args) { return registry().call(name, args); }

    // Declared ahead of the vault that is given it, so that it is built first and destroyed last.
    MemorySecretStore secrets;
    vault::VaultManager vault{vault::VaultOptions{.secrets = secrets,
                                                  .clock = clock,
                                                  .default_kdf = vault::KdfParams{8192, 1, 1},
                                                  .service = "test.vorlo.bots"}};
    std::filesystem::path vault_path = tmp.path() / "vault.fenu";

  private:
    // Declared ahead of registry_, which is given the lane, so the registry is destroyed before
    // it.
    SerialLane lane_{"test-bot-commands"};
    std::unique_ptr<cmd::Registry> registry_;
};

// --- Configuration --------------------------------------------------------------

TEST_F(Commands, ConfigurationRefusals) {
    // The fraction matters: a capital of 251 is over the cap and the message shows the cap cut to
    // 250, while 250.7 itself is accepted at the end of the test.
    risk.cap = 250.7;
    auto spot = BotConfig::new_default(BotKind::Spot, "binance");
    auto many = tv_config();
    many.max_positions = 21;
    auto rich = tv_config();
    rich.capital = 251;
    auto unknown = tv_config();
    unknown.exchange_id = "nope";
    auto no_stop = pine_config();
    no_stop.pine->stop_pct.reset();
    // Naming a stop input of the script does not replace the percentage, so this is still refused.
    // The same settings in live mode give a different error code.
    no_stop.pine->stop_input = "sl";
    auto no_stop_live = no_stop;
    no_stop_live.mode = TradeMode::Live;
    auto no_pine = pine_config();
    no_pine.pine.reset();
    const std::vector<std::pair<BotConfig, std::string>> cases = {
        {spot, "signalsRetired"},         {many, "botMaxPositionsRange|1\u201320"},
        {rich, "botCapitalAboveCap|250"}, {unknown, "exchangeUnknown|nope"},
        {no_stop, "pineStopRequired"},    {no_stop_live, "pineLiveStopRequired"},
        {no_pine, "pineSettingsMissing"},
    };
    for (const auto& [config, want] : cases) {
        auto st = apply_config(*bots, config, false);
        ASSERT_FALSE(st.ok()) << want;
        EXPECT_EQ(st.error(), want);
        // A refused configuration must leave nothing behind. The cases share one manager, so one
        // that was saved by mistake would also show up in later cases of the same kind.
        EXPECT_FALSE(bots->config_for(config.kind)) << want;
    }
    // Both limits are inclusive: 20 positions and a capital equal to the cap are saved. The table
    // holds copies, so these edits do not reach it.
    many.max_positions = 20;
    rich.capital = 250.7;
    EXPECT_TRUE(apply_config(*bots, many, false).ok());
    EXPECT_TRUE(apply_config(*bots, rich, false).ok());
}

// One entry at full size needs its size divided by the leverage as margin, and the budget must
// cover that. The leverage used is the lower of the bot's own and the risk level's: 75 at 3x needs
// 25.00, but with a risk limit of 2 it needs 37.50. The result is rounded up to the cent, so 50 at
// 3x asks for 16.67 and a budget of 16.66 is refused.
TEST_F(Commands, ABudgetThatCannotHoldOneEntryAtMaxSizeIsRefused) {
    struct Case {
        const char* name;
        BotKind kind;
        double budget;
        double size;
        uint8_t leverage;
        uint8_t risk_max;
        std::string want;  // empty: saved
    };
    const std::vector<Case> cases = {
        {"one alert's margin", BotKind::TradingView, 1.5, 75, 3, 10,
         "tvBudgetBelowEntryMargin|25.00"},
        {"a cent short", BotKind::TradingView, 24.99, 75, 3, 10, "tvBudgetBelowEntryMargin|25.00"},
        {"exactly enough", BotKind::TradingView, 25, 75, 3, 10, ""},
        {"the risk level caps the leverage", BotKind::TradingView, 25, 75, 3, 2,
         "tvBudgetBelowEntryMargin|37.50"},
        {"rounded up to the cent", BotKind::Pine, 16.66, 50, 3, 10,
         "pineBudgetBelowEntryMargin|16.67"},
        {"pine, enough", BotKind::Pine, 16.67, 50, 3, 10, ""},
    };
    for (const auto& c : cases) {
        // Each case gets a new manager, because "exactly enough" saves a TradingView configuration
        // and the next case expects to find none.
        bots = make();
        risk.lev = c.risk_max;
        auto config = c.kind == BotKind::Pine ? pine_config() : tv_config();
        config.leverage = c.leverage;
        if (config.tv) {
            config.tv->budget_usdt = c.budget;
            config.tv->max_size_usdt = c.size;
        } else {
            config.pine->budget_usdt = c.budget;
            config.pine->max_size_usdt = c.size;
        }
        auto st = apply_config(*bots, config, false);
        if (c.want.empty()) {
            EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
            continue;
        }
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error(), c.want) << c.name;
        EXPECT_FALSE(bots->config_for(c.kind)) << c.name;
    }
}

TEST_F(Commands, PineSettingsAreSavedNormalised) {
    auto c = pine_config();
    c.max_positions = 3;
    c.pine->budget_usdt = 100;
    c.pine->name = "  Trend  ";
    // Symbols are trimmed, put in upper case and freed of blanks and repeats, keeping their first
    // order: these four become BTCUSDT and ETHUSDT. The bot's own symbol list is then set to the
    // same two.
    c.pine->symbols = {" btcusdt", "BTCUSDT", "", "ethusdt"};
    // A trigger that ignores its text and one with blank text do nothing, so both are dropped and
    // only "long" is left.
    c.pine->triggers = {{"x", model::PineAction::Ignore},
                        {"  ", model::PineAction::Buy},
                        {"long", model::PineAction::Buy}};
    // A blank input name is saved as no name at all.
    c.pine->stop_input = "  ";
    c.mode = TradeMode::Live;  // the page cannot set the trade mode
    ASSERT_TRUE(apply_config(*bots, c, false).ok());
    auto saved = *bots->config_for(BotKind::Pine);
    EXPECT_EQ(saved.pine->name, "Trend");
    EXPECT_EQ(saved.pine->symbols, (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
    EXPECT_EQ(saved.symbols, saved.pine->symbols);
    EXPECT_EQ(saved.pine->triggers.size(), 1u);
    EXPECT_FALSE(saved.pine->stop_input);
    EXPECT_EQ(saved.pine->script_hash.size(), 64u);
    // The capital per position is derived from the budget and not taken from the caller: 100 over
    // 3 positions gives 33.33 in whole cents.
    EXPECT_DOUBLE_EQ(saved.capital, 33.33);
    EXPECT_EQ(saved.mode, TradeMode::Paper);
    EXPECT_TRUE(meta("bot_config.pine"));
}

TEST_F(Commands, AnExchangeChangeIsRefusedWhileLiveTradingBindsTheBot) {
    ASSERT_TRUE(apply_config(*bots, tv_config(), false).ok());
    auto moved = tv_config();
    moved.exchange_id = "bybit";
    // The bot is not armed here, but an open live position alone ties it to its exchange. The
    // error names the exchange it must stay on, not the one asked for.
    bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT", true));
    EXPECT_EQ(apply_config(*bots, moved, false).error(), "botHasLivePositions|binance");
    bots->remove_position("s1", BotKind::TradingView);
    auto armed = tv_config();
    armed.live = true;
    // configure puts the armed state in place directly, without the checks of the arming command.
    // With no position open, being armed is enough to hold the exchange.
    bots->configure(armed);
    EXPECT_EQ(apply_config(*bots, moved, false).error(), "liveExchangeLocked|binance");
    bots->configure(tv_config());
    EXPECT_TRUE(apply_config(*bots, moved, false).ok());  // a paper bot moves freely
}

TEST_F(Commands, ChangingTheMoneyTermsDisarmsAndStopsAnArmedBot) {
    auto c = pine_config();
    ASSERT_TRUE(apply_config(*bots, c, false).ok());
    auto armed = *bots->config_for(BotKind::Pine);
    armed.live = true;
    armed.mode = TradeMode::Live;
    bots->configure(armed);
    ASSERT_TRUE(bots->start(BotKind::Pine).ok());

    // A new name leaves the money terms alone, so the bot stays armed and running and no reason is
    // noted.
    auto renamed = armed;
    renamed.pine->name = "Other";
    ASSERT_TRUE(apply_config(*bots, renamed, false).ok());
    EXPECT_TRUE(bots->config_for(BotKind::Pine)->live);
    EXPECT_TRUE(bots->any_running());
    EXPECT_TRUE(reasons().empty());

    auto bigger = renamed;
    // A new budget changes what the user agreed to when arming. The save goes through, but the bot
    // is disarmed and stopped, and the reason is recorded so that the stop can be explained.
    bigger.pine->budget_usdt = 200;
    ASSERT_TRUE(apply_config(*bots, bigger, false).ok());
    EXPECT_FALSE(bots->config_for(BotKind::Pine)->live);
    // Disarming by a settings change clears only the live flag; the mode stays Live.
    EXPECT_EQ(bots->config_for(BotKind::Pine)->mode, TradeMode::Live);
    EXPECT_FALSE(bots->any_running());
    EXPECT_EQ(reasons(), (std::vector<std::string>{"liveDisarmedStopped:pine"}));
}

TEST_F(Commands, AnImportedConfigurationKeepsLiveModeOnlyForHeldPositions) {
    bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT", true));
    bots->set_pilot(BotKind::TradingView, 2);
    auto c = tv_config();
    c.live = true;
    // The last argument marks the configuration as imported. An import cannot arm a bot: the live
    // flag is dropped and the pilot count of 2 goes to 0. The mode still comes out as Live,
    // because a live position is open and has to be managed as one.
    ASSERT_TRUE(apply_config(*bots, c, true).ok());
    auto saved = *bots->config_for(BotKind::TradingView);
    EXPECT_EQ(saved.mode, TradeMode::Live);
    EXPECT_FALSE(saved.live);
    EXPECT_EQ(bots->pilot_left(BotKind::TradingView), 0u);
}

// A configuration that carries the passphrase itself is refused as a whole, and the store must
// hold no trace of it.
TEST_F(Commands, ATradingViewPassphraseIsNeverKeptInClear) {
    auto c = tv_config();
    c.tv->passphrase = "secret";
    EXPECT_FALSE(apply_config(*bots, c, false).ok());
    EXPECT_FALSE(meta("bot_config.tradingview"));
}

TEST_F(Commands, DefaultConfigurationFollowsTheCapitalCap) {
    // Columns are cap, capital and risk percent. A cap of 0 acts as no cap and gives 100.
    // Otherwise the capital is the cap cut to whole units, at most 100, though 0.5 is kept as it
    // is. The percentage rises as the capital falls: 1.1 percent of 50 is 0.55 and 2.6 percent of
    // 20 is 0.52, so the sum at risk stays a little above 0.5 until the percentage stops at 5.
    const std::vector<std::tuple<double, double, double>> cases = {
        {0, 100, 1},      {250.7, 100, 1}, {50.9, 50, 1.1}, {20, 20, 2.6},
        {12.65, 12, 4.3}, {10, 10, 5},     {0.5, 0.5, 5},   {0.009, 0, 1}};
    for (const auto& [cap, capital, risk_pct] : cases) {
        auto c = default_config(BotKind::TradingView, "binance", cap);
        EXPECT_DOUBLE_EQ(c.capital, capital) << cap;
        EXPECT_DOUBLE_EQ(c.risk_per_trade_pct, risk_pct) << cap;
    }
}

// --- Live arming -------------------------------------------------------------------

TEST_F(Commands, ArmingChecksTheWholeLiveRoadInOrder) {
    // Each refusal below is set up alone and lifted before the next, so the error seen belongs to
    // that one check. The final call then passes with the same key and configuration.
    vault_with_key(vault::CredentialPermission::TradeOnly);
    bots->configure(armable_tv());
    const double m = margin(BotKind::TradingView);
    // The amount is right in these calls, so only the word can be at fault. Case and extra
    // characters count, whereas the blanks around " LIVE " further down are trimmed.
    for (std::string_view word : {"live", "LIVE!", ""})
        EXPECT_EQ(arm(BotKind::TradingView, word, m).error(), "liveConfirmRequired|LIVE");
    EXPECT_EQ(arm(BotKind::TradingView, "LIVE", std::nullopt).error(), "liveTermsRequired");
    ASSERT_EQ(m, 100);  // the TradingView budget
    // The amount guards against arming on terms that have since changed. A difference of 0.006 is
    // refused, with the current amount in the error, while 0.004 passes below as mere rounding.
    EXPECT_EQ(arm(BotKind::TradingView, "LIVE", m + 0.006).error(), "liveTermsChanged|100.00");
    blocked = "appDataDirUnavailable";
    EXPECT_EQ(arm(BotKind::TradingView, " LIVE ", m).error(), "appDataDirUnavailable");
    blocked.reset();
    bots->add_position(position("p1", BotKind::TradingView, "BTCUSDT"));
    // An open paper position of the same kind blocks arming. The Pine position added next belongs
    // to another bot and stays open through the successful call.
    EXPECT_EQ(arm(BotKind::TradingView, "LIVE", m).error(), "liveHasPaperPositions");
    bots->remove_position("p1", BotKind::TradingView);
    bots->add_position(position("p2", BotKind::Pine, "BTCUSDT"));  // another kind's
    EXPECT_FALSE(bots->armed_terms(BotKind::TradingView));

    auto s = arm(BotKind::TradingView, " LIVE ", m + 0.004);
    ASSERT_TRUE(s.ok()) << s.error();
    auto saved = *bots->config_for(BotKind::TradingView);
    EXPECT_TRUE(saved.live);
    EXPECT_EQ(saved.mode, TradeMode::Live);
    // The terms agreed to are kept with the manager, worked out from the configuration as saved.
    EXPECT_EQ(bots->armed_terms(BotKind::TradingView), signal_terms(saved, risk.lev));
    // Arming from paper mode starts a new pilot of 3, which is also written to the store.
    EXPECT_EQ(s->tradingview_pilot_left, 3u);
    EXPECT_EQ(meta("pilot_left.tradingview"), "3");
    EXPECT_FALSE(bots->any_running());  // arming does not start the bot
}

// Runs each refusal on its own manager. Where the word is "x", a check made after the word would
// answer liveConfirmRequired instead of the wanted code.
TEST_F(Commands, ArmingRefusalsBeforeTheConfirmation) {
    struct Case {
        const char* name;
        BotConfig config;
        const char* word;
        std::string want;
    };
    auto no_path = armable_tv();
    no_path.exchange_id = "kraken";
    auto bybit = armable_tv();
    bybit.exchange_id = "bybit";
    auto no_hash = tv_config();
    auto pine = pine_config();
    pine.pine->stop_pct.reset();
    const std::vector<Case> cases = {
        // These come before the typed word is looked at.
        {"retired", BotConfig::new_default(BotKind::Futures, "binance"), "x", "signalsRetired"},
        {"no order path", no_path, "x", "liveFuturesBinanceOnly"},
        {"venue not live without the sandbox", bybit, "x", "liveVenueNotDryRun|bybit"},
        // These after it.
        {"no passphrase", no_hash, "LIVE", "tvLiveNeedsPassphrase"},
        {"pine without a stop", pine, "LIVE", "pineLiveStopRequired"},
        {"locked vault", armable_tv(), "LIVE", "liveNeedsTradeKey"},
    };
    for (const auto& c : cases) {
        bots = make();
        bots->configure(c.config);
        // The amount 1 does not match the 100 that the TradingView terms come to. Getting
        // tvLiveNeedsPassphrase or liveNeedsTradeKey and not liveTermsChanged shows that those
        // checks come before the comparison.
        auto r = arm(c.config.kind, c.word, 1);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
    // Spot is a retired kind, yet the answer is botSaveFirst: a kind without a saved configuration
    // is refused before its retirement is looked at.
    EXPECT_EQ(arm(BotKind::Spot, "LIVE", 1).error(), "botSaveFirst");
}

TEST_F(Commands, OnlyATradeOnlyKeyMayTradeLive) {
    // The vault is unlocked and does hold a key, so this gets a different code from the missing
    // key above. A key that may also withdraw is not accepted.
    vault_with_key(vault::CredentialPermission::WithdrawEnabled);
    bots->configure(armable_tv());
    EXPECT_EQ(arm(BotKind::TradingView, "LIVE", margin(BotKind::TradingView)).error(),
              "liveNeedsVerifiedKey");
}

TEST_F(Commands, RearmingContinuesTheStoredPilotCount) {
    vault_with_key(vault::CredentialPermission::TradeOnly);
    struct Case {
        TradeMode mode;
        std::string stored;
        uint32_t want;
    };
    // Arming from paper mode starts again at 3 whatever is stored. From live mode the stored count
    // goes on, so turning live off and on does not renew a pilot at 1. A stored 7 is held to the
    // maximum of 3.
    for (const auto& c : {Case{TradeMode::Paper, "1", 3}, Case{TradeMode::Live, "1", 1},
                          Case{TradeMode::Live, "7", 3}}) {
        bots = make();
        auto cfg = armable_tv();
        cfg.mode = c.mode;
        bots->configure(cfg);
        // Written after the manager was made, so arming has to read the count from the store.
        set_meta("pilot_left.tradingview", c.stored);
        ASSERT_TRUE(arm(BotKind::TradingView, "LIVE", margin(BotKind::TradingView)).ok());
        EXPECT_EQ(bots->pilot_left(BotKind::TradingView), c.want) << c.stored;
    }
}

TEST_F(Commands, DisarmingKeepsLiveModeWhileALivePositionIsOpen) {
    auto c = armable_tv();
    c.live = true;
    c.mode = TradeMode::Live;
    bots->configure(c);
    bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT", true));
    // Disarming needs neither the word nor an amount. The live flag goes at once, but the mode
    // must stay Live while a live position is open.
    ASSERT_TRUE(bot_set_live(*bots, vault, BotKind::TradingView, false, "", std::nullopt).ok());
    EXPECT_EQ(bots->config_for(BotKind::TradingView)->mode, TradeMode::Live);
    EXPECT_FALSE(bots->config_for(BotKind::TradingView)->live);
    bots->remove_position("s1", BotKind::TradingView);
    // Disarming a second time is allowed, and with the position gone it now returns the bot to
    // paper.
    ASSERT_TRUE(bot_set_live(*bots, vault, BotKind::TradingView, false, "", std::nullopt).ok());
    EXPECT_EQ(bots->config_for(BotKind::TradingView)->mode, TradeMode::Paper);
    // Disarming a retired kind works.
    bots->configure(BotConfig::new_default(BotKind::Futures, "binance"));
    EXPECT_TRUE(bot_set_live(*bots, vault, BotKind::Futures, false, "", std::nullopt).ok());
}

TEST_F(Commands, LiveStopAllStopsEveryLiveSignalBot) {
    auto tv = armable_tv();
    tv.live = true;
    tv.mode = TradeMode::Live;
    bots->configure(tv);
    auto pine = pine_config();
    pine.live = true;
    pine.mode = TradeMode::Live;
    bots->configure(pine);
    bots->set_armed_terms(BotKind::TradingView, signal_terms(tv, 10));
    bots->set_armed_terms(BotKind::Pine, signal_terms(pine, 10));
    // Only the TradingView bot is started. Pine is armed but idle, so it is not counted in
    // signalStopped, yet its armed terms must be cleared all the same.
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    // The callback stops the strategies and returns how many there were; its 1 becomes
    // strategyStopped in the report.
    auto report = live_stop_all(*bots, [] { return 1u; });
    EXPECT_EQ(to_json(report).dump(), R"({"signalStopped":1,"strategyStopped":1})");
    EXPECT_FALSE(bots->armed_terms(BotKind::TradingView));
    EXPECT_FALSE(bots->armed_terms(BotKind::Pine));
    EXPECT_FALSE(bots->any_running());
}

// --- Run and close --------------------------------------------------------------------

TEST_F(Commands, ClosingOnePositionIsJudgedByTheBook) {
    bots->add_position(position("s1", BotKind::TradingView, "BTCUSDT"));
    // The position exists, but under TradingView. An id given with the wrong kind is answered just
    // like an unknown id.
    EXPECT_EQ(close_position_as(*bots, "s1", BotKind::Pine, "manual").error(), "positionNotFound");
    EXPECT_EQ(close_position_as(*bots, "nope", BotKind::TradingView, "manual").error(),
              "positionNotFound");
    // The engine now refuses to close this id. The caller gets an error, and the position can be
    // closed by a later try.
    engine.refuse_close = {"s1"};
    EXPECT_EQ(close_position_as(*bots, "s1", BotKind::TradingView, "manual").error(),
              "closeNotConfirmed");
    engine.refuse_close.clear();
    auto s = close_position_as(*bots, "s1", BotKind::TradingView, "manual");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->open_positions.empty());
    EXPECT_EQ(std::get<1>(engine.closes.back()), "manual");
}

TEST_F(Commands, ClosingLiveAndPaperClosesTheLiveOnesAndReturnsToPaper) {
    auto c = armable_tv();
    c.live = true;
    c.mode = TradeMode::Live;
    bots->configure(c);
    EXPECT_EQ(bot_close_live_and_paper(*bots, BotKind::Pine).error(), "botSaveFirst");
    bots->add_position(position("l1", BotKind::TradingView, "BTCUSDT", true));
    bots->add_position(position("p1", BotKind::TradingView, "SOLUSDT"));
    bots->add_position(position("l2", BotKind::TradingView, "ETHUSDT", true));
    // The first call closes l1 and fails on l2, and the 1 in the error counts the live positions
    // left. The bot is disarmed by then, but its mode stays Live because l2 is still open.
    engine.refuse_close = {"l2"};
    EXPECT_EQ(bot_close_live_and_paper(*bots, BotKind::TradingView).error(), "closeNotConfirmed|1");
    EXPECT_EQ(bots->config_for(BotKind::TradingView)->mode, TradeMode::Live);
    EXPECT_FALSE(bots->config_for(BotKind::TradingView)->live);
    engine.refuse_close.clear();
    ASSERT_TRUE(bot_close_live_and_paper(*bots, BotKind::TradingView).ok());
    EXPECT_EQ(bots->config_for(BotKind::TradingView)->mode, TradeMode::Paper);
    ASSERT_EQ(bots->open_count(), 1u);
    EXPECT_EQ(bots->positions_snapshot()[0].signal_id, "p1");  // paper stays open
    // Refused attempts are recorded too: l1 and l2 from the first call, then l2 again from the
    // second. The paper position p1 is never sent to the engine.
    ASSERT_EQ(engine.closes.size(), 3u);
    EXPECT_EQ(std::get<0>(engine.closes[0]), "l1");
    EXPECT_EQ(std::get<0>(engine.closes[1]), "l2");
}

// Checks commands whose save must land before they take effect. On a full disk they answer
// storeWriteFailed, and both the running app and a fresh start keep the old settings.
TEST_F(Commands, ASaveTheStoreRefusesAnswersItsErrorAndChangesNothing) {
    vault_with_key(vault::CredentialPermission::TradeOnly);
    auto config = armable_tv();
    config.tv->max_size_usdt = 30;
    config.tv->budget_usdt = 60;
    ASSERT_TRUE(bots->store_config(config).ok());
    ASSERT_TRUE(call("bot_start", Json{{"kind", "tradingview"}}).ok());
    auto lower = config;
    // Even a lower size and budget waits for the store, because this is a change of settings and
    // not a stop.
    lower.tv->max_size_usdt = 10;
    lower.tv->budget_usdt = 20;
    Json lower_cfg;
    model::to_json(lower_cfg, lower);
    // The margin is taken from the stored configuration. The refused saves never replace that
    // configuration, so the same arguments still arm the bot between the two phases.
    const Json live_on{{"kind", "tradingview"},
                       {"enabled", true},
                       {"confirmation", "LIVE"},
                       {"atRiskUsdt", margin(BotKind::TradingView)}};

    // Only what changes settings or raises risk waits for the store; stops
    // and disarms act at once (below).
    fakes::FullDisk disk(store, tmp.path());
    using Calls = std::vector<std::pair<std::string, Json>>;
    const Calls saves = {
        {"bot_configure", Json{{"config", lower_cfg}}},
        {"bot_set_live", live_on},
    };
    // Takes the status, fills the disk and expects each command to fail and leave the status as it
    // was. Comparing the whole status also catches a change in a field that no single check names.
    const auto refused = [&](const char* phase, Calls cases) {
        const Json before = *call("bot_status", Json::object());
        disk.fill();
        for (const auto& [name, args] : cases) {
            auto r = call(name, args);
            ASSERT_FALSE(r.ok()) << phase << " " << name << " " << args.dump();
            EXPECT_EQ(r.error(), "storeWriteFailed") << phase << " " << name;
            EXPECT_EQ(*call("bot_status", Json::object()), before) << phase << " " << name;
        }
        // Room is made before the second manager is built, so the comparison is about what was
        // stored and not about the full disk.
        disk.make_room();
        // A start reads what the running app holds.
        auto again = make();
        again->restore();
        EXPECT_EQ(again->config_for(BotKind::TradingView)->tv,
                  bots->config_for(BotKind::TradingView)->tv)
            << phase;
        EXPECT_EQ(again->config_for(BotKind::TradingView)->mode,
                  bots->config_for(BotKind::TradingView)->mode)
            << phase;
        // The engine must point at the manager under test again before `again` is destroyed at the
        // end of this lambda.
        engine.bots = bots.get();
    };
    // In the first phase a paper bot is running, and a refused save must not stop it.
    refused("paper, running", saves);
    EXPECT_EQ(bots->config_for(BotKind::TradingView)->tv->max_size_usdt, 30);
    EXPECT_TRUE(bots->any_running());

    ASSERT_TRUE(call("bot_stop", Json{{"kind", "tradingview"}}).ok());
    ASSERT_TRUE(call("bot_set_live", live_on).ok());
    // In the second phase the bot is armed. The lower budget would disarm it if the save landed,
    // so live flag, armed terms and pilot count must all survive the refusal.
    refused("armed", saves);
    EXPECT_TRUE(bots->config_for(BotKind::TradingView)->live);
    EXPECT_TRUE(bots->armed_terms(BotKind::TradingView));
    EXPECT_EQ(bots->pilot_left(BotKind::TradingView), kPilotCount);
}

// Each command that stops or disarms acts on the running app whatever the
// disk says, says the failed save, and the save lands once the store takes
// writes again, so a start finds what the user stopped still stopped.
struct Lowering {
    // Also used as the test's name, so it must be unique and keep to letters and digits.
    const char* name;
    BotKind kind;
    bool armed;  // else a paper bot; running either way
    std::string command;
    Json args;
    // What holds on the running app at once, and after a restart.
    std::function<bool(BotManager&, BotKind)> done;
    // What the restart finds instead, where that differs.
    std::function<bool(BotManager&, BotKind)> restarted = {};
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Lowering& c, std::ostream* os) {
    *os << c.name;
}

bool stopped(BotManager& m, BotKind k) {
    return !m.running_config(k);
}
// Looks at four things together: not running, no armed terms, live flag off and mode back to
// paper. A missing configuration counts as false, so a bot that was lost does not pass for one
// that was disarmed.
bool disarmed_to_paper(BotManager& m, BotKind k) {
    const auto c = m.config_for(k);
    return stopped(m, k) && !m.armed_terms(k) && c && !c->live && c->mode == TradeMode::Paper;
}

class LoweringOnAFullDisk : public Commands, public ::testing::WithParamInterface<Lowering> {};

// Sets up a running bot with room on the disk, fills it, runs the command and checks its effect at
// once. It then makes room, retries the save and checks a manager restored from the store.
TEST_P(LoweringOnAFullDisk, ActsAtOnceAndLastsAcrossARestart) {
    const Lowering& c = GetParam();
    vault_with_key(vault::CredentialPermission::TradeOnly);
    ASSERT_TRUE(bots->store_config(c.kind == BotKind::Pine ? pine_config() : armable_tv()).ok());
    if (c.armed) {
        ASSERT_TRUE(arm(c.kind, "LIVE", margin(c.kind)).ok());
    }
    ASSERT_TRUE(bots->start(c.kind).ok());
    // Gives the close command a live position to work on; without one, its check for no open
    // positions would hold from the start.
    if (c.command == "bot_close_live_and_paper")
        bots->add_position(position("l1", c.kind, "BTCUSDT", true));

    // Created after the setup, whose own writes have to land.
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    auto r = call(c.command, c.args);
    // The command succeeds although its save failed. The failure shows only as the newest note, so
    // the user still learns of it.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(c.done(*bots, c.kind));
    const auto notes = bots->skips_newest_first();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().reason, "storeWriteFailed");
    // Nothing lands while the disk is full; the first pass after it has
    // room writes it.
    bots->retry_unsaved();
    // A retry on a full disk must keep the change pending and not drop it.
    EXPECT_TRUE(bots->has_unsaved());
    disk.make_room();
    bots->retry_unsaved();
    EXPECT_FALSE(bots->has_unsaved());
    auto again = make();
    again->restore();
    // Uses the separate check for a restart where the case has one. An empty function counts as
    // false, and the choice then falls back to done.
    EXPECT_TRUE((c.restarted ? c.restarted : c.done)(*again, c.kind));
}

const auto kTv = BotKind::TradingView;
const Json kTvArgs{{"kind", "tradingview"}};

// Covers a plain stop for both kinds, turning live off, ending the pilot and closing out. The
// pilot case needs its own restart check, because there it is the count in the store that must be
// 0, not the one in the running manager.
INSTANTIATE_TEST_SUITE_P(
    Commands, LoweringOnAFullDisk,
    ::testing::Values(Lowering{"PaperBotStopped", kTv, false, "bot_stop", kTvArgs, stopped},
                      Lowering{"PaperPineBotStopped", BotKind::Pine, false, "bot_stop",
                               Json{{"kind", "pine"}}, stopped},
                      Lowering{
                          "LiveTurnedOff", kTv, true, "bot_set_live",
                          Json{{"kind", "tradingview"}, {"enabled", false}, {"confirmation", ""}},
                          disarmed_to_paper},
                      Lowering{"PilotEnded", kTv, true, "bot_end_pilot", kTvArgs,
                               [](BotManager& m, BotKind k) { return m.pilot_left(k) == 0; },
                               [](BotManager& m, BotKind k) { return m.saved_pilot(k) == 0u; }},
                      Lowering{"LiveAndPaperClosed", kTv, true, "bot_close_live_and_paper", kTvArgs,
                               [](BotManager& m, BotKind k) {
                                   // The live position added by the test is the only one open, so
                                   // a count of 0 means that it was closed.
                                   return disarmed_to_paper(m, k) && m.open_count() == 0;
                               }}),
    [](const ::testing::TestParamInfo<Lowering>& info) { return std::string(info.param.name); });

// A save the store refused goes with the next write that lands.
TEST_F(Commands, ARefusedStopIsWrittenWithTheNextWriteThatLands) {
    ASSERT_TRUE(bots->store_config(tv_config()).ok());
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    EXPECT_EQ(meta("running_kinds"), "tradingview");
    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    // The bot stops at once, but the stored list still names it, and a start from that store would
    // find it running.
    ASSERT_TRUE(call("bot_stop", Json{{"kind", "tradingview"}}).ok());
    disk.make_room();
    // Saving another kind's configuration is enough to carry the pending list along, with no call
    // to retry_unsaved.
    ASSERT_TRUE(bots->store_config(pine_config()).ok());
    EXPECT_EQ(meta("running_kinds"), "");
    EXPECT_FALSE(bots->has_unsaved());
    // The list the store holds is not taken for the one kept: a start
    // writes it again.
    ASSERT_TRUE(bots->start(BotKind::TradingView).ok());
    EXPECT_EQ(meta("running_kinds"), "tradingview");
}

// Goes through the registry so that arguments are read as they come from the page: missing keys,
// wrong types, a null kind, an unknown kind and a kind in the wrong case. The confirmation is
// required even for disarming, while the amount may be left out then, though it may not be a
// string.
TEST_F(Commands, ArgumentErrorsComeThroughTheCommandChannel) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"bot_start", Json::object()},
        {"bot_stop", Json{{"kind", "robot"}}},
        {"bot_delete", Json{{"kind", 3}}},
        {"bot_configure", Json{{"config", Json::object()}}},
        {"bot_set_live", Json{{"kind", "pine"}, {"enabled", false}}},
        {"bot_close_position", Json{{"kind", "pine"}}},
        {"bot_default_config", Json{{"kind", "pine"}}},
        {"bot_live_terms", Json{{"kind", nullptr}}},
        {"bot_end_pilot", Json::object()},
        {"bot_close_live_and_paper", Json{{"kind", "Pine"}}},
        {"bot_set_live", Json{{"kind", "pine"}, {"enabled", "yes"}, {"confirmation", ""}}},
        {"bot_set_live",
         Json{{"kind", "pine"}, {"enabled", true}, {"confirmation", "LIVE"}, {"atRiskUsdt", "1"}}},
    };
    for (const auto& [name, args] : cases) {
        auto r = call(name, args);
        ASSERT_FALSE(r.ok()) << name;
        // rfind from position 0 can match only at the very start, so this asks whether the error
        // begins with that text. The rest depends on the argument.
        EXPECT_EQ(r.error().rfind("invalid args `", 0), 0u) << name << ": " << r.error();
    }
}

// Follows one Pine bot through its whole life by command name and JSON alone. The order matters:
// it must be stopped before it can be deleted, and its terms are fetched before it is armed.
TEST_F(Commands, ABotIsConfiguredStartedArmedAndDeletedThroughTheCommands) {
    vault_with_key(vault::CredentialPermission::TradeOnly);
    auto config = pine_config();
    Json cfg;
    model::to_json(cfg, config);
    auto s = call("bot_configure", Json{{"config", cfg}});
    ASSERT_TRUE(s.ok()) << s.error();
    // The outer key is the bot's configuration in the status and the inner one the script settings
    // within it. The hash is filled in by the save.
    EXPECT_EQ((*s)["pine"]["pine"]["scriptHash"].get<std::string>().size(), 64u);
    s = call("bot_start", Json{{"kind", "pine"}});
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ((*s)["pineRunning"], true);
    EXPECT_EQ(call("bot_delete", Json{{"kind", "pine"}}).error(), "deleteRunning");
    ASSERT_TRUE(call("bot_stop", Json{{"kind", "pine"}}).ok());
    auto terms = call("bot_live_terms", Json{{"kind", "pine"}});
    ASSERT_TRUE(terms.ok()) << terms.error();
    // Sends back the amount just received from bot_live_terms, as arming refuses one that does not
    // match the current terms.
    s = call("bot_set_live", Json{{"kind", "pine"},
                                  {"enabled", true},
                                  {"confirmation", "LIVE"},
                                  {"atRiskUsdt", (*terms)["marginAtRiskUsdt"]}});
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ((*s)["pinePilotLeft"], 3);
    // Ending the pilot stores a count of 0 instead of removing the entry.
    ASSERT_TRUE(call("bot_end_pilot", Json{{"kind", "pine"}}).ok());
    EXPECT_EQ(meta("pilot_left.pine"), "0");
    // An explicit null amount is read like a missing one when disarming.
    ASSERT_TRUE(call("bot_set_live", Json{{"kind", "pine"},
                                          {"enabled", false},
                                          {"confirmation", ""},
                                          {"atRiskUsdt", nullptr}})
                    .ok());
    // While trading is blocked the status must still answer, and it passes on the reason.
    blocked = "riskConfigUnreadable";
    auto status = call("bot_status", Json::object());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ((*status)["tradingBlocked"], "riskConfigUnreadable");
    blocked.reset();
    s = call("bot_delete", Json{{"kind", "pine"}});
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ((*s)["pine"], nullptr);
    auto report = call("live_stop_all", Json::object());
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->dump(), R"({"signalStopped":0,"strategyStopped":0})");
}

// Makes sure that the Pine section is there, because the changes in the next test write through it
// unchecked.
model::BotConfig pine_config() {
    auto c = model::BotConfig::new_default(model::BotKind::Pine, "binance");
    if (!c.pine) c.pine = model::PineSettings{};
    return c;
}

// Compares a configuration with a changed copy of itself. Script, size, budget and the loss of the
// whole Pine section count as changed terms; a new name does not.
TEST(ScriptTerms, OnlyThePineScriptBudgetAndSizeCount) {
    auto base = pine_config();
    // Applies one change to a fresh copy of base, so the cases cannot affect each other.
    auto with = [&](auto change) {
        auto c = base;
        change(c);
        return script_terms_changed(base, c);
    };
    EXPECT_FALSE(with([](model::BotConfig&) {}));
    EXPECT_TRUE(with([](model::BotConfig& c) { c.pine->max_size_usdt += 1; }));
    // NaN is unequal to every number and to itself, so the comparison has to be one that reports
    // it as a change.
    EXPECT_TRUE(with([](model::BotConfig& c) { c.pine->budget_usdt = std::nan(""); }));
    EXPECT_TRUE(with([](model::BotConfig& c) {
        c.pine->script = "changed";
        c.pine->script_hash = "c0ffee";
    }));
    EXPECT_TRUE(with([](model::BotConfig& c) { c.pine.reset(); }));
    EXPECT_FALSE(with([](model::BotConfig& c) { c.pine->name = "Renamed"; }));

    // For a kind other than Pine the section is ignored, even where the scripts differ.
    auto futures = model::BotConfig::new_default(model::BotKind::Futures, "binance");
    futures.pine = model::PineSettings{};
    auto other = futures;
    other.pine->script = "different";
    EXPECT_FALSE(script_terms_changed(futures, other));
    // Two configurations without the section are equal in their terms, so a missing section on
    // both sides is neither a change nor an error.
    auto bare = base;
    bare.pine.reset();
    EXPECT_FALSE(script_terms_changed(bare, bare));
}

}  // namespace
}  // namespace vorlo::bot::testing
