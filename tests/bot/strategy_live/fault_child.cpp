// The process the mirror fault harness kills: the app's strategy phase and
// live pass over one data folder, against the fake Binance, the way a run
// of the app makes them. It can kill itself at a chosen exchange request,
// before the request leaves or after its answer came back.
//
//   live_fault_child golive <base> <dir> <symbol> <round> <kill at> <before|after> <to>
//   live_fault_child mirror <base> <dir> <kill at> <before|after> <from> <to> <passes> [locked]
//                           [relocked]
//
// A golive run makes the round's paper DCA bot, turns its mirror on, starts
// it and runs the ticks of minutes 6..to. A mirror run restores the strategy bots and the mirrors
// as at start-up, runs `locked` live passes a second apart with the vault locked, unlocks it,
// arms every mirror that is on again and starts its bot when nothing refuses it, then runs the
// ticks of minutes from..to, `passes` live passes a second apart each. With `relocked`, the vault
// is then locked again, someone cancels the mirrors' stops by hand on the exchange, `relocked`
// passes run locked and 3 more after the unlock. A kill at 0 means none;
// "stopN" kills right after the N-th stop placing was answered (before its id is saved). Exit 0
// when the work ran to its end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bot/strategy/engine.h"
#include "bot/strategy/engine_fixture.h"
#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/golive.h"
#include "bot/strategy_live/status.h"
#include "bot/strategy_live/sync.h"
#include "fakes/kill_harness.h"
#include "fault_common.h"
#include "live_fixture.h"
#include "platform/http.h"

namespace vorlo::bot::strategy_live::fault {
namespace {

namespace st = strategy::testing;
using strategy::model::BotRunState;

using fakes::KillingTransport;

// The transport that kills the process at the chosen point.
std::unique_ptr<http::Transport> killer(const std::string& at, bool after) {
    if (at.starts_with("stop"))
        return std::make_unique<fakes::KillAfterRoute>("POST", "/fapi/v1/algoOrder",
                                                       std::atol(at.c_str() + 4));
    return std::make_unique<KillingTransport>(std::atol(at.c_str()), after);
}

struct Child {
    Child(const std::string& base, const std::filesystem::path& dir, const std::string& kill_at,
          bool after)
        : transport(killer(kill_at, after)),
          data_dir(Result<std::filesystem::path>(dir)),
          exchange(options(base)),
          env{.manager = manager, .store = store, .data_dir = data_dir},
          live_env{.live = live,
                   .strategy = manager,
                   .exchange = exchange,
                   .store = store,
                   .data_dir = data_dir,
                   .engine = env} {
        env.clock = [this] { return now; };
        env.bases = [base] {
            auto b = binance::BinanceBases::for_futures(base);
            b.spot = base;
            return b;
        };
        env.max_leverage = [] { return uint8_t{5}; };
        env.checks.smallest_order_notional = strategy::validate::smallest_order_notional;
        env.checks.grid_liq_clear_at = strategy::validate::grid_liq_clear_at;
        env.stored_live_ids = [this] { return stored_live_ids(live_env); };
        live_env.clock = [this] { return now; };
        live_env.credential = [this](std::string_view venue) -> std::optional<Credential> {
            if (locked || venue != "binance") return std::nullopt;
            return testing::trade_credential(venue);
        };
        live_env.sandbox = [] { return false; };
        live_env.diag = [](const std::string& l) { std::fprintf(stderr, "diag %s\n", l.c_str()); };
        // As at start-up: the tickets the earlier runs made.
        exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir);
    }
    exchange::ExchangeOptions options(const std::string& base) {
        exchange::ExchangeOptions o;
        o.futures_base = base;
        o.spot_base = base;
        o.transport = transport.get();
        return o;
    }
    void tell() const {
        for (const auto& n : manager.notes())
            std::fprintf(stderr, "note %s %s %s\n", n.bot_id.c_str(), n.key.c_str(),
                         n.detail.value_or("").c_str());
    }

    std::unique_ptr<http::Transport> transport;
    uint64_t now = 0;
    bool locked = false;
    DataDir data_dir;
    store::StoreManager store{system_clock(),
                              store::ModuleMigrations{.strategy = store::strategy::migrate}};
    strategy::StrategyManager manager;
    exchange::ExchangeManager exchange;
    strategy::engine::EngineEnv env;
    StrategyLiveManager live;
    LiveEnv live_env;
};

void ticks(Child& c, int from, int to, int passes) {
    for (int k = from; k <= to; ++k) {
        c.now = std::max(c.now, st::at_minute(k));
        strategy::engine::strategy_phase(c.env);
        for (int p = 0; p < passes; ++p) {
            c.now += 1'000;
            sync_all(c.live_env);
        }
    }
}

int golive(Child& c, const std::string& symbol, int round, int to) {
    c.now = st::at_minute(5);
    strategy::engine::restore(c.env);
    restore(c.live_env);
    auto bot = st::dca_bot(bot_id(round), 1);
    bot.config.symbol = symbol;
    bot.config.params.dca()->sl_pct = 5;
    bot.run_state = BotRunState::Stopped;
    strategy::engine::save_bot(c.env, bot);
    c.manager.put_bot(bot);
    const double margin = live_terms_of(bot.config, "binance").margin_at_risk_usdt;
    auto r = strategy_set_live(c.live_env, bot.id, true, "LIVE", std::nullopt, margin);
    if (!r) {
        std::fprintf(stderr, "golive refused: %s\n", r.error().c_str());
        return 4;
    }
    bot.run_state = BotRunState::Armed;
    strategy::engine::save_bot(c.env, bot);
    c.manager.put_bot(bot);
    ticks(c, 6, to, 1);
    c.tell();
    return 0;
}

int mirror(Child& c, int from, int to, int passes, int locked, int relocked) {
    c.now = st::at_minute(from);
    strategy::engine::restore(c.env);
    restore(c.live_env);
    // Started with the vault locked: the mirrors go blind until the unlock.
    c.locked = locked > 0;
    for (int p = 0; p < locked; ++p) {
        c.now += 1'000;
        sync_all(c.live_env);
    }
    c.locked = false;
    if (locked > 0) std::fprintf(stderr, "unlocked at %llu\n", (unsigned long long)c.now);
    // The user arms every mirror again and starts its bot.
    for (const auto& id : c.live.enabled_ids()) {
        auto b = c.manager.bot(id);
        if (!b) continue;
        const double margin = live_terms_of(b->config, "binance").margin_at_risk_usdt;
        (void)strategy_arm_live(c.live_env, id, "LIVE", margin);
        if (b->run_state == BotRunState::Stopped && !start_refusal(c.live_env, id)) {
            c.manager.resume(id, BotRunState::Armed);
            if (auto started = c.manager.bot(id)) strategy::engine::save_bot(c.env, *started);
        }
    }
    ticks(c, from, to, passes);
    if (relocked > 0) {
        c.locked = true;
        const Credential cred = testing::trade_credential("binance");
        for (const auto& id : c.live.enabled_ids())
            if (auto s = c.live.get(id); s && s->symbol)
                (void)c.exchange.cancel_symbol_orders(cred, *s->symbol);
        for (int p = 0; p < relocked; ++p) {
            c.now += 1'000;
            sync_all(c.live_env);
        }
        c.locked = false;
        std::fprintf(stderr, "unlocked again at %llu\n", (unsigned long long)c.now);
        for (int p = 0; p < 3; ++p) {
            c.now += 1'000;
            sync_all(c.live_env);
        }
    }
    c.tell();
    return 0;
}

}  // namespace
}  // namespace vorlo::bot::strategy_live::fault

int main(int argc, char** argv) {
    using namespace vorlo::bot::strategy_live::fault;
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 8 && a[0] == "golive") {
        Child c(a[1], a[2], a[5], a[6] == "after");
        return golive(c, a[3], std::atoi(a[4].c_str()), std::atoi(a[7].c_str()));
    }
    if (a.size() >= 8 && a.size() <= 10 && a[0] == "mirror") {
        Child c(a[1], a[2], a[3], a[4] == "after");
        return mirror(c, std::atoi(a[5].c_str()), std::atoi(a[6].c_str()), std::atoi(a[7].c_str()),
                      a.size() >= 9 ? std::atoi(a[8].c_str()) : 0,
                      a.size() >= 10 ? std::atoi(a[9].c_str()) : 0);
    }
    std::fprintf(stderr, "usage: live_fault_child golive|mirror ...\n");
    return 2;
}
