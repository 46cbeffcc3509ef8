#include "lib/setup.h"

#include <chrono>
#include <cstdio>

#include "app/instance_lock.h"
#include "app/services/data_health.h"
#include "app/services/terms.h"
#include "app/tray.h"
#include "bot/engine/recalc_task.h"
#include "bot/strategy_live/env.h"
#include "exchange/orders.h"
#include "exchange/ticket_store.h"
#include "exchange/venue/unified_venues.h"
#include "lib/app_state.h"
#include "platform/build_info.h"
#include "platform/webview/activation.h"
#include "riskview/commands.h"
#include "vault/commands.h"
#include "vault/watchdog.h"

namespace vorlo {

namespace {

// One copy per data directory: a second one hands over and ends. Without a
// data directory there is no lock.
std::optional<int> take_instance_lock(AppState& s) {
    const auto& dir = s.data_dir.path();
    if (!dir) return std::nullopt;
    auto lock = app::instance::acquire(*dir, std::chrono::seconds(3));
    if (!lock.ok() && lock.error() == app::instance::kAlreadyRunning) {
        s.shell.hide_main();
        (void)webview::signal_running_copy(*dir);
        std::fprintf(stderr, "%s is already running on %s\n", build::kProductName, dir->c_str());
        return 0;
    }
    if (!lock.ok()) {
        std::fprintf(stderr, "instance lock unavailable: %s\n", lock.error().c_str());
        return std::nullopt;
    }
    auto listener = webview::ActivationListener::start(s.runtime, *dir,
                                                       [&shell = s.shell] { shell.activate(); });
    if (listener.ok()) s.activation = std::move(*listener);
    return std::nullopt;
}

// Before any bot can place or judge an order: the tickets this install made
// and the entries it sent, from the store, and the tickets its positions and
// mirrors keep.
void keep_own_tickets(AppState& s) {
    // The part its ids carry first, to say when it was lost or could not be
    // read; without it no id of its own reads back but by the tickets kept.
    if (auto kept = exchange::keep_part_in_store(s.exchange.tickets(), s.store, s.data_dir)) {
        std::fprintf(stderr,
                     "own id part lost or unreadable (%s): taken back from the tickets kept, or "
                     "drawn anew with the earlier ids read by their tickets\n",
                     kept->c_str());
        s.bots.push_skip(bot::kNoMarket, app::data_health::kStoredStateReset, *kept);
    }
    // A ticket list that does not read leaves the orders placed under it
    // unknown as the app's own: said as other damaged state is.
    exchange::keep_tickets_in_store(
        s.exchange.tickets(), s.store, s.data_dir, system_clock(), [&s](const std::string& kept) {
            std::fprintf(stderr,
                         "own tickets unreadable: orders placed before are not known as the "
                         "app's; kept as %s\n",
                         kept.c_str());
            s.bots.push_skip(bot::kNoMarket, app::data_health::kStoredStateReset, kept);
        });
    s.exchange.tickets().add_source([&s] { return saved_tickets(s); });
}

// The watch's stored state and the stored own-order book, then its loop
// (first pass after 60 s).
void start_foreign_fill_watch(AppState& s) {
    s.foreign_fill_watch = exchange::spawn(s.runtime, foreign_fill_deps(s));
}

void install_tray(AppState& s) {
    if (auto st = app::tray::install(s.shell, build::kProductName); !st) {
        std::fprintf(stderr, "tray icon unavailable: %s\n", st.error().c_str());
    } else {
        s.tray_ready = true;
    }
}

// The vault's stored idle setting, then its idle watchdog (every 60 s).
void start_vault_watchdog(AppState& s) {
    vault::restore_idle_minutes(s.vault, s.meta);
    vault::spawn_idle_watchdog(s.runtime, s.vault, s.shell,
                               [&dir = s.data_dir] { return vault::vault_path(dir); });
}

// Once per run; without a data directory the defaults hold.
void load_risk_settings(AppState& s) {
    std::optional<std::filesystem::path> dir;
    if (s.data_dir.path()) dir = *s.data_dir.path();
    s.risk_owner = risk::RiskManager::load(dir);
    s.risk.store(s.risk_owner.get());
}

// The store opens on first use. Opened here once, so that one that cannot be
// opened is said at start with its reason, as unreadable settings are; every
// later use tries again and answers the code.
void open_store(AppState& s) {
    const auto& dir = s.data_dir.path();
    if (!dir) return;
    if (auto st = s.store.open(*dir); !st)
        std::fprintf(stderr, "store unavailable: %s (%s)\n", st.error().c_str(),
                     s.store.open_failure().c_str());
    if (auto kept = s.store.started_over()) {
        std::fprintf(stderr, "store started over: %s was empty; kept as %s\n", store::kDbFileName,
                     kept->c_str());
        s.bots.push_skip(bot::kNoMarket, app::data_health::kStoredStateReset, *kept);
    }
}

// A terms record that does not read asks for the terms again, and says so.
void check_terms(AppState& s) {
    auto kept = app::terms::set_aside_unreadable(s.store, s.data_dir, system_clock());
    if (!kept || !*kept) return;
    std::fprintf(stderr, "terms record unreadable: asking for the terms again; kept as %s\n",
                 (*kept)->c_str());
    s.bots.push_skip(bot::kNoMarket, app::data_health::kStoredStateReset, **kept);
}

// Closed paper trades not checked yet against the service, once, 20 s in.
void start_recalculation(AppState& s) {
    s.paper_recalc = s.runtime.thread("paper-recalc", [&s](std::stop_token st) {
        if (!sleep_for(st, std::chrono::milliseconds(bot::engine::kRecalcDelayMs))) return;
        http::Client client(http::ClientOptions{.total_timeout = std::chrono::seconds(30)});
        bot::engine::RecalcEnv env{
            .store = s.store,
            .data_dir = s.data_dir,
            .session = s.engine_session,
            .http = client,
            .desk = s.engine_desk,
            .clock = system_clock(),
            .pause = [st](int64_t ms) { return sleep_for(st, std::chrono::milliseconds(ms)); }};
        bot::engine::recalculate_pending(env);
    });
}

}  // namespace

void preload_markets(AppState& s) {
    std::vector<exchange::Credential> keys;
    const bool sandbox = exchange::sandbox_from_env();
    for (std::string_view id : exchange::kUnifiedVenueIds) {
        if (!exchange::live_venue_allowed_in(id, sandbox)) continue;
        if (auto c = s.vault.credential_quiet(id)) keys.push_back(std::move(*c));
    }
    s.exchange.load_markets(keys);
}

void start_market_preload(AppState& s) {
    // Its answers only warm caches: a quit does not wait for them.
    s.runtime.post_read([&s] { preload_markets(s); });
}

std::optional<int> run_setup(AppState& s) {
    // The data directory was resolved when the state was made. Fitting the
    // window to its monitor is the window's own step, right after setup and
    // before it is shown.
    if (auto code = take_instance_lock(s)) return code;
    install_tray(s);
    load_risk_settings(s);
    open_store(s);
    check_terms(s);
    keep_own_tickets(s);
    // Before anything can start the engine loop.
    s.engine.set_reconcile(&s.reconcile_pass);
    // Before the engine can run: the link notes the alert entries the
    // journal and the book hold before a resolver pass settles any of them.
    s.tv_link.load();
    s.bots.restore();
    bot::strategy::engine::restore(s.strategy_env);
    bot::strategy_live::restore(s.strategy_live_env);
    // In the background, so that the first alert finds the market rules.
    start_market_preload(s);
    start_foreign_fill_watch(s);
    s.engine.spawn_regime_poller(s.runtime);
    start_recalculation(s);
    start_vault_watchdog(s);
    // Loads the Telegram settings and token, then the notifier and the poller.
    s.telegram_tasks = telegram::tasks::spawn(s.telegram, s.runtime);
    s.tv_link.start(s.runtime);
    // The in-flight resolver, then the risk view.
    s.engine.spawn_resolver(s.runtime);
    s.riskview_refresher = riskview::commands::spawn(s.runtime, s.riskview);
    // Still to join last: register_updater
    return std::nullopt;
}

}  // namespace vorlo
