// The Pine commands over the real signal-bot manager: saving, arming,
// starting and a changed script that disarms a live bot.
#include <gtest/gtest.h>

#include "bot/pinebot/bot_link.h"
#include "bot/pinebot/commands.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"

using namespace vorlo;
using namespace vorlo::bot::pinebot;
namespace model = vorlo::bot::model;
using model::BotKind;

namespace {

class PineOverBotManager : public ::testing::Test {
  protected:
    // The symbols are set both in the Pine settings and on the config itself, so the two lists
    // agree. The hash is left alone, because saving is expected to fill it in.
    static model::BotConfig pine_config() {
        auto c = model::BotConfig::new_default(BotKind::Pine, "binance");
        auto& p = *c.pine;
        p.name = "Trend";
        p.script = "//@version=6\nindicator(\"T\")\nalertcondition(close > 0, \"Up\")\n";
        p.symbols = {"BTCUSDT"};
        p.triggers = {{"alert#0", model::PineAction::Buy}};
        c.symbols = p.symbols;
        return c;
    }
    commands::PineCommandEnv env() {
        return commands::PineCommandEnv{
            .bots = link, .manager = pine, .store = store, .data_dir = data_dir, .clock = clock};
    }
    // As the page's arming would leave it: live and armed.
    void arm() {
        auto c = *bots.config_for(BotKind::Pine);
        c.mode = TradeMode::Live;
        c.live = true;
        ASSERT_TRUE(bots.store_config(c).ok());
    }

    // Declaration order matters: the store needs the clock, the Pine manager needs the store and
    // data directory, and the link wraps the bot manager. Destruction runs in reverse, so the bot
    // manager goes before the Pine manager its start hook uses.
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    PineManager pine{store, data_dir};
    bot::BotManager bots{bot::BotEnv{.store = store,
                                     .data_dir = data_dir,
                                     .clock = clock,
                                     .binance_futures_base = "https://fapi.binance.com",
                                     .pine_on_start = [this] { on_start(pine); }}};
    ManagerBots link{bots};
};

}  // namespace

TEST_F(PineOverBotManager, ChangedScriptDisarmsALiveBotAndARenameDoesNot) {
    auto saved = commands::pine_save_config(env(), pine_config());
    ASSERT_TRUE(saved) << saved.error();
    // The submitted config carried no hash of its own making, so the 64 characters show that the
    // save computed one.
    EXPECT_EQ(saved->pine->script_hash.size(), 64u);

    arm();
    // Starts from the stored config, so the live flag travels along and the name is the one
    // difference.
    auto renamed = *bots.config_for(BotKind::Pine);
    renamed.pine->name = "Trend 2";
    ASSERT_TRUE(commands::pine_save_config(env(), renamed));
    EXPECT_TRUE(bots.config_for(BotKind::Pine)->live);

    auto changed = *bots.config_for(BotKind::Pine);
    // The submitted copy still says live, yet the answer must not: a changed script drops the
    // arming whatever the caller sends. Starting is then refused until the bot is armed again.
    changed.pine->script += "plot(close)\n";
    auto after = commands::pine_save_config(env(), changed);
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(after->live);
    EXPECT_FALSE(commands::status(env()).armed);
    EXPECT_EQ(link.start(BotKind::Pine).error(), "liveArmRequired");
}

TEST_F(PineOverBotManager, StartClearsAHaltAndStopKeepsTheConfiguration) {
    ASSERT_TRUE(commands::pine_save_config(env(), pine_config()));
    pine.set_halt(halt_reason());
    EXPECT_EQ(commands::status(env()).halted, "pineHalted|3");

    // Starting runs the pine_on_start hook, which clears the halt. The status and the stored
    // pine.halted entry are both checked, because the halt is kept in both places.
    ASSERT_TRUE(link.start(BotKind::Pine));
    auto st = commands::status(env());
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.halted, std::nullopt);
    EXPECT_EQ(*store.get_meta(tmp.path(), "pine.halted"), std::optional<std::string>(""));

    link.stop(BotKind::Pine);
    st = commands::status(env());
    EXPECT_FALSE(st.running);
    EXPECT_TRUE(st.configured);
}

// The kind is checked before anything is written, so neither the Pine slot nor the slot of the
// submitted kind holds a config afterwards.
TEST_F(PineOverBotManager, SaveRefusesAnotherKindAndNothingIsSaved) {
    auto tv = model::BotConfig::new_default(BotKind::TradingView, "binance");
    EXPECT_EQ(commands::pine_save_config(env(), tv).error(), "pineBotKind");
    EXPECT_EQ(bots.config_for(BotKind::Pine), std::nullopt);
    EXPECT_EQ(bots.config_for(BotKind::TradingView), std::nullopt);
}

TEST(PineManagerTrading, RulesPricesClosesAndLeverageThroughTheRealServices) {
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    fake.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT", .min_notional = "100"});
    fake.set_mark("BTCUSDT", 65'000);
    // The exchange options below take pointers to this state, the rules cache and the clock, so
    // these must outlive the exchange manager. Being declared earlier, they are destroyed later.
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    exchange::ExchangeOptions o;
    o.futures_base = fake.base_url();
    o.spot_base = fake.base_url();
    o.clock = &clock;
    o.sleeper = &clock;
    o.binance_state = &state;
    o.rules = &rules;
    exchange::ExchangeManager ex{o};
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    bot::BotManager bots{bot::BotEnv{.store = store, .data_dir = data_dir, .clock = clock}};
    // The leverage callback answers 0 on purpose; max_leverage() must still report at least 1, as
    // checked at the end.
    ManagerTrading trading{bots, ex, {.max_leverage = [] { return uint8_t{0}; }}};

    // Padding and lower case are accepted in the symbol. An unknown symbol gives an empty optional
    // instead of an error.
    auto r = trading.symbol_rules("binance", " btcusdt ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->min_notional, 100);
    EXPECT_EQ(r->step_size, 0.001);
    EXPECT_EQ(trading.symbol_rules("binance", "NOPEUSDT"), std::nullopt);
    // A venue that serves its rules only to a signed-in connection.
    EXPECT_EQ(trading.symbol_rules("okx", "BTCUSDT"), std::nullopt);
    EXPECT_EQ(trading.live_price("binance", "BTCUSDT"), 65'000);
    EXPECT_EQ(trading.close_position_as("manual-pine-x", "trigger", BotKind::Pine).error(),
              "positionNotFound");
    EXPECT_EQ(trading.max_leverage(), 1);
    EXPECT_FALSE(trading.strategy_owns("BTCUSDT"));
}
