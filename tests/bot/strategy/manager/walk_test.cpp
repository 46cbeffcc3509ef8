// A user's walk through the strategy commands alone, as the page sends
// them: defaults, create, preview, start, list, stop, archive.
#include <gtest/gtest.h>

#include "bot/strategy/manager/env_fixture.h"
#include "bot/strategy/manager/register.h"
#include "lib/command_table.h"
#include "platform/command/registry.h"
#include "platform/runtime.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;

namespace {

// Fixture that puts the strategy commands behind a registry. The constructor dereferences env, so
// the CommandsTest base must have built it by then. lane stands before registry because the
// registry is constructed with it, and members are built in declaration order.
class StrategyWalk : public CommandsTest {
  protected:
    SerialLane lane{"strategy-commands"};
    cmd::Registry registry{command_table(), lane};
    StrategyWalk() { commands::register_strategy_commands(registry, *env); }

    // Runs one command and unwraps its result. A failure is recorded with the command's name and
    // error, but it does not end the test: the caller gets a null Json and the walk goes on.
    Json call(const char* name, const Json& args = Json::object()) {
        auto r = registry.call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
};

}  // namespace

TEST_F(StrategyWalk, ADcaAndAGridBotThroughTheCommands) {
    // With no bots yet, the queries answer with empty arrays and zero counts, not with errors.
    EXPECT_EQ(call("strategy_list"), Json::array());
    EXPECT_EQ(call("strategy_notes"), Json::array());
    EXPECT_EQ(call("strategy_risk_get")["botCount"], 0);
    EXPECT_EQ(call("strategy_pnl", {{"limit", 200}})["recent"], Json::array());

    Json dca = call("strategy_default",
                    {{"kind", "dca"}, {"exchangeId", "binance"}, {"symbol", "BTCUSDT"}});
    Json grid = call("strategy_default",
                     {{"kind", "grid"}, {"exchangeId", "binance"}, {"symbol", "ETHUSDT"}});
    EXPECT_EQ(call("strategy_validate", {{"config", dca}})["ok"], true);
    EXPECT_EQ(call("strategy_preview", {{"config", dca}, {"lastPrice", 100}})["kind"], "dca");
    // A null lastPrice is accepted too: the preview still answers and names its kind.
    EXPECT_EQ(call("strategy_preview", {{"config", grid}, {"lastPrice", nullptr}})["kind"], "grid");
    EXPECT_EQ(call("strategy_budget_floor", {{"config", grid}})["symbolRules"], "unavailable");

    const std::string d = call("strategy_create", {{"config", dca}})["id"];
    const std::string g = call("strategy_create", {{"config", grid}})["id"];
    EXPECT_EQ(call("strategy_start", {{"id", d}})["runState"], "armed");
    EXPECT_EQ(call("strategy_start", {{"id", g}})["runState"], "armed");
    Json list = call("strategy_list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(call("strategy_detail", {{"id", g}})["config"]["params"]["kind"], "grid");
    // The two creates and two starts together leave two notes, where there were none at the top of
    // the walk.
    EXPECT_EQ(call("strategy_notes").size(), 2u);
    EXPECT_EQ(call("strategy_risk_get")["reservedBudget"], 2000.0);
    // Goes to the registry directly, since call() would record this expected error as a test
    // failure.
    EXPECT_EQ(registry.call("strategy_apply_stop", {{"id", d}}).error(), "stopAlreadySet");
    EXPECT_EQ(call("strategy_stop", {{"id", d}})["runState"], "stopped");
    // Success here is a null result, which call() also returns on failure. The check inside call()
    // is what tells the two apart.
    EXPECT_TRUE(call("strategy_archive", {{"id", d}}).is_null());
    EXPECT_EQ(call("strategy_cycles", {{"id", g}, {"limit", 5}}), Json::array());
    EXPECT_EQ(call("strategy_stats", {{"scope", "bot"}, {"id", g}})["cycles"], 0);
    // The remaining bot is armed but has run no cycle, so a close of everything succeeds and
    // counts 0.
    EXPECT_EQ(call("strategy_close_all", {{"reason", "manual"}})["closed"], 0);
    restart();  // the registry's environment is gone from here on
    // The grid bot survives the restart under its old id, while the archived DCA bot is no longer
    // among the manager's bots.
    EXPECT_EQ(manager->bots().size(), 1u);
    EXPECT_EQ(manager->bots()[0].id, g);
}

TEST_F(StrategyWalk, PresetsAndABotMadeFromOne) {
    const Json list = call("strategy_presets");
    // The order matters as well as the count: the checks below pick presets by position 0, 1, 3
    // and 12.
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[0]["id"], "dca_long_classic");
    EXPECT_EQ(list[1]["id"], "dca_long_safe");
    EXPECT_EQ(list[12]["id"], "dca_long_steady");
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["historyStopRule"], "previous");
        // Both comparisons hold for each i: the first preset alone has a wideUniverse, and the
        // first two alone have the verdict presetReady.
        EXPECT_EQ(list[i]["wideUniverse"].is_null(), i != 0);
        EXPECT_EQ(list[i]["verdict"] == "presetReady", i < 2);
    }
    // The new DCA bot's default ladder is the classic preset's.
    EXPECT_EQ(call("strategy_default",
                   {{"kind", "dca"}, {"exchangeId", "binance"}, {"symbol", "BTCUSDT"}})["params"],
              list[0]["config"]["params"]);

    // A bot made from a preset keeps its id; one with another take profit
    // does not, and the BTC preset holds only on BTCUSDT.
    Json cfg = list[0]["config"];
    // Changing just the symbol leaves the classic preset's id in place.
    cfg["symbol"] = "ETHUSDT";
    const std::string kept = call("strategy_create", {{"config", cfg}})["id"];
    EXPECT_EQ(call("strategy_detail", {{"id", kept}})["config"]["presetId"], "dca_long_classic");
    // Back on the preset's first symbol, so the take profit is what costs this bot its id.
    cfg["symbol"] = "BTCUSDT";
    cfg["params"]["tpPct"] = 2.5;
    const std::string changed = call("strategy_create", {{"config", cfg}})["id"];
    EXPECT_EQ(call("strategy_detail", {{"id", changed}})["config"]["presetId"], nullptr);
    Json btc = list[3]["config"];
    ASSERT_EQ(btc["presetId"], "dca_long_btc");
    // The same config is created on two symbols. The id is cleared in the created bot, not in btc,
    // so the second create still sends dca_long_btc and keeps it.
    btc["symbol"] = "ETHUSDT";
    const std::string other = call("strategy_create", {{"config", btc}})["id"];
    EXPECT_EQ(call("strategy_detail", {{"id", other}})["config"]["presetId"], nullptr);
    btc["symbol"] = "BTCUSDT";
    const std::string on_btc = call("strategy_create", {{"config", btc}})["id"];
    EXPECT_EQ(call("strategy_detail", {{"id", on_btc}})["config"]["presetId"], "dca_long_btc");
}
