/*
 * Wires a complete application state to in-process fakes, so that link tests drive it through
 * named commands, as sign_in and wait_link do. The fakes are built first because the state's
 * settings need their base URLs, and members are destroyed in reverse, so the state goes before
 * the things it refers to. The constructor then seeds the symbol, the account and the risk
 * manager, which must be in place before a test signs in or opens anything.
 */
#pragma once
// The app's state as start-up builds it, over a temporary store, the fake
// Binance (BTCUSDT at 65 000), the fake product web service (one account)
// and the fake relay as the desk-link relay base.
#include <chrono>
#include <string>
#include <thread>

#include "app/env.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_relay.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"

namespace vorlo::link::testing {

class LinkApp {
  public:
    LinkApp() {
        binance.add_symbol(fakes::FakeSymbol{.symbol = "BTCUSDT"});
        binance.set_mark("BTCUSDT", 65'000);
        service.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        state.risk_owner = risk::RiskManager::load(*state.data_dir.path());
        // The state keeps ownership in risk_owner and publishes only the raw pointer here, so the
        // owner has to be filled first.
        state.risk.store(state.risk_owner.get());
        // Sessions here answer within test time.
        state.link_env.session.second = std::chrono::milliseconds(60);
    }
    LinkApp(const LinkApp&) = delete;
    LinkApp& operator=(const LinkApp&) = delete;

    bool sign_in() {
        return state.commands.call("membership_login", {{"email", "a@b.c"}, {"password", "p"}})
            .ok();
    }

    // A paper or live position of a kind on BTCUSDT.
    bot::OpenPosition position(bot::BotKind kind, std::string id, bool live, double notional) {
        bot::OpenPosition p;
        p.signal_id = std::move(id);
        p.bot_kind = kind;
        p.exchange_id = "binance";
        p.symbol = "BTCUSDT";
        p.entry = 65'000;
        p.tp = 70'000;
        p.sl = 60'000;
        p.leverage = 2;
        // With leverage 2, a notional of 130 gives a capital of 65 and a quantity of 0.002 at the
        // entry of 65 000.
        p.capital = notional / 2;
        p.notional_usdt = notional;
        p.qty = notional / 65'000;
        p.live = live;
        // Opened one minute before now, so the position already has an age.
        p.opened_at = static_cast<uint64_t>(system_clock().now_ms()) - 60'000;
        return p;
    }

    // Polls the link_state command every 5 ms. A failed call counts as "not yet", and a state that
    // comes and goes between two polls is missed, so wait only for states that last.
    bool wait_link(const std::string& state_name,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto s = state.commands.call("link_state");
            if (s && (*s)["state"] == state_name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    fakes::FakeRelay relay;
    fakes::FakeBinance binance;
    fakes::FakeService service;
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    // Has to stay the last member, since its initialiser reads the temporary path and the three
    // base URLs.
    AppState state{
        AppEnv{.runtime = runtime,
               .shell = shell,
               .secrets = secrets,
               .data_dir = DataDir(tmp.path()),
               .settings = {
                   .env = app::fixed_env({{"OVALD_FENU_API_BASE", service.base_url()},
                                          {"OVALD_FENU_RELAY_URL", relay.base_url()},
                                          {"OVALD_FENU_BINANCE_FUTURES_BASE", binance.base_url()}}),
                   .testnet = false}}};
};

}  // namespace vorlo::link::testing
