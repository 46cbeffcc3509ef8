// The live strategy mirror as the app wires it: the commands are on the
// registry, and the quit summary, the vault's live exposure, live_stop_all,
// the signal bots' symbol check, the risk view, the foreign-fill watch's own
// stops, the tickets the app made and the strategy commands count a mirror
// that is on.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/env.h"
#include "bot/strategy/bot_fixtures.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo {
namespace {

TEST(StrategyLiveWiring, AMirrorThatIsOnCountsEverywhereItShould) {
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    fakes::OfflineTransport offline;
    AppState s(AppEnv{.runtime = runtime,
                      .shell = shell,
                      .secrets = secrets,
                      .data_dir = DataDir(dir.path()),
                      .settings = {.env = app::fixed_env({}), .testnet = false},
                      .exchange_transport = &offline});
    bot::strategy::model::StrategyBot b;
    b.id = "sb_wirewirewire";
    b.config.name = "wired";
    b.config.exchange_id = "binance";
    b.config.symbol = "BTCUSDT";
    b.config.budget = 200;
    b.config.leverage = 2;
    b.config.params = bot::strategy::model::DcaParams{};
    b.run_state = bot::strategy::model::BotRunState::InCycle;
    s.strategy.put_bot(b);
    auto rec = bot::strategy_live::fresh_live_state(bot::strategy_live::empty_state(), "BTCUSDT",
                                                    "binance");
    rec.stop_algo_id = 77;
    rec.cycle_factor = 0.25;
    s.strategy_live.put(b.id, rec);
    s.strategy_live.arm(b.id);

    EXPECT_TRUE(s.live_exposure.live_exposure());
    EXPECT_TRUE(s.engine_desk.mirror_owns_symbol("BTCUSDT"));
    EXPECT_FALSE(s.engine_desk.mirror_owns_symbol("ETHUSDT"));

    s.quit.request_quit();
    bool listed = false;
    for (const auto& [name, payload] : shell.events())
        if (name == "app://quit-requested")
            for (const auto& bot : payload["bots"])
                listed = listed || (bot["kind"] == "dca" && bot["live"] == true);
    EXPECT_TRUE(listed);

    auto views = s.commands.call("strategy_live_status");
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0]["botId"], b.id);
    EXPECT_EQ((*views)[0]["armed"], true);
    Json cfg;
    to_json(cfg, b.config);
    auto terms = s.commands.call("strategy_live_terms", Json{{"config", cfg}, {"venue", ""}});
    ASSERT_TRUE(terms.ok()) << terms.error();
    EXPECT_EQ((*terms)["venue"], "binance");
    EXPECT_EQ((*terms)["maxNotionalUsdt"], 400.0);

    // The risk view weighs the bot's cycle by its mirror; the foreign-fill
    // watch counts the mirror's stop as the app's own.
    const auto risk = riskview_deps(s);
    auto mirror = risk.sources.live_mirror(b.id);
    ASSERT_TRUE(mirror);
    EXPECT_TRUE(mirror->enabled);
    EXPECT_EQ(mirror->cycle_factor, 0.25);
    EXPECT_FALSE(risk.sources.live_mirror("sb_nonenonenone"));
    const auto own = own_stop_orders(s);
    EXPECT_NE(std::find(own.begin(), own.end(), exchange::KnownAlgo{"BTCUSDT", 77}), own.end());
    // Its stop's ticket is one the app made, to every path that judges ids.
    const auto tickets = saved_tickets(s);
    EXPECT_NE(std::find(tickets.begin(), tickets.end(),
                        exchange::MadeTicket{exchange::mirror_owner(b.id), 77}),
              tickets.end());

    auto stopped = s.commands.call("live_stop_all");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ((*stopped)["strategyStopped"], 1);
    EXPECT_FALSE(s.strategy_live.is_armed(b.id));
    EXPECT_EQ(s.strategy.bot(b.id)->run_state, bot::strategy::model::BotRunState::Stopped);
    auto start = s.commands.call("strategy_start", Json{{"id", b.id}});
    ASSERT_FALSE(start.ok());
    // No vault here: the start is refused before the arming is asked for.
    EXPECT_EQ(start.error(), "liveVaultLocked");
    auto edit = s.commands.call("strategy_archive", Json{{"id", b.id}});
    EXPECT_EQ(edit.error(), "liveEditLocked");
}

// The list, the detail and the live view carry one reduce-only state; a
// halted mirror is not shown armed.
TEST(StrategyLiveWiring, EveryViewOfAMirroredBotSaysTheSameReduceOnlyState) {
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    fakes::OfflineTransport offline;
    AppState s(AppEnv{.runtime = runtime,
                      .shell = shell,
                      .secrets = secrets,
                      .data_dir = DataDir(dir.path()),
                      .settings = {.env = app::fixed_env({}), .testnet = false},
                      .exchange_transport = &offline});
    namespace t = bot::strategy::testing;
    auto b = t::dca_bot("sb_mirrormirror");
    b.run_state = bot::strategy::model::BotRunState::Stopped;
    auto cycle = t::open_cycle(b, t::bar(0, 100, 100, 100, 100));
    s.strategy.put_state(b, std::move(cycle), bot::strategy::venue::PaperVenue{});
    ASSERT_TRUE(s.strategy.has_open_cycle(b.id));
    s.strategy_live.put(b.id, bot::strategy_live::fresh_live_state(
                                  bot::strategy_live::empty_state(), "BTCUSDT", "binance"));

    struct Said {
        Json live, listed, detailed;
    };
    auto said = [&] {
        auto live = s.commands.call("strategy_live_status");
        auto list = s.commands.call("strategy_list");
        auto detail = s.commands.call("strategy_detail", Json{{"id", b.id}});
        EXPECT_TRUE(live.ok() && list.ok() && detail.ok());
        return Said{(*live)[0], (*list)[0], (*detail)["view"]};
    };
    struct Case {
        const char* name;
        bool armed;
        std::optional<std::string> halted;
        Json reduce_only, resumes;
        bool shown_armed;
    };
    const Case cases[] = {
        {"notArmed", false, std::nullopt, "notArmed", "onArm", false},
        {"botStopped", true, std::nullopt, "botStopped", "onStart", true},
        {"halted", true, "liveMissedOrders", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        auto rec = *s.strategy_live.get(b.id);
        rec.halted = c.halted;
        s.strategy_live.put(b.id, rec);
        if (c.armed)
            s.strategy_live.arm(b.id);
        else
            s.strategy_live.disarm(b.id);
        const auto v = said();
        for (const auto* j : {&v.live, &v.listed, &v.detailed}) {
            EXPECT_EQ(j->value("reduceOnly", Json("missing")), c.reduce_only) << c.name;
            EXPECT_EQ(j->value("mirrorResumes", Json("missing")), c.resumes) << c.name;
        }
        EXPECT_EQ(v.live["armed"], c.shown_armed) << c.name;
        EXPECT_EQ(v.live["halted"], c.halted ? Json(*c.halted) : Json(nullptr)) << c.name;
    }
}

}  // namespace
}  // namespace vorlo
