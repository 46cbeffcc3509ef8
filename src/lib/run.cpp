#include "lib/run.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/endpoints.h"
#include "app/instance_lock.h"
#include "app/paths.h"
#include "app/quit.h"
#include "app/secret_store.h"
#include "app/shell_commands.h"
#include "app/tray.h"
#include "exchange/keycheck/key_check.h"
#include "exchange/providers/binance_http.h"
#include "lib/commands.h"
#include "lib/version.h"
#include "pine/commands.h"
#include "platform/http.h"
#include "platform/runtime.h"
#include "platform/webview/activation.h"
#include "platform/webview/assets.h"
#include "platform/webview/policy.h"
#include "platform/webview/test_shell.h"
#include "store/commands.h"
#include "store/store.h"
#include "vault/commands.h"
#include "vault/manager.h"
#include "vault/store_meta.h"
#include "vault/watchdog.h"
#ifdef VORLO_HAVE_GTK_SHELL
#include "platform/webview/gtk_shell.h"
#endif

#ifndef VORLO_SERVICE_BASE
#define VORLO_SERVICE_BASE "https://ovald.app"
#endif

namespace vorlo {

namespace {

// The built-in application context: the page, its policy and identity.
struct AppContext {
    std::unique_ptr<webview::Assets> assets;
    std::string bundle_identifier;
    std::string product_name;
};

AppContext build_context() {
    AppContext ctx;
    ctx.assets = std::make_unique<webview::Assets>(webview::embedded_assets(),
                                                   webview::base_policy(VORLO_SERVICE_BASE));
    if (!ctx.assets->find("/index.html"))
        throw std::runtime_error("the embedded page has no /index.html");
    ctx.bundle_identifier = kBundleId;
    ctx.product_name = kProductName;
    return ctx;
}

// Builds the context on its own thread with an 8 MiB stack, as start-up
// requires; nullopt when building it failed.
std::optional<AppContext> build_context_on_large_stack() {
    struct Job {
        std::optional<AppContext> ctx;
        bool failed = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t tid;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->ctx = build_context();
        } catch (const std::exception&) {
            j->failed = true;
        }
        return nullptr;
    };
    if (pthread_create(&tid, &attr, body, &job) != 0) {
        pthread_attr_destroy(&attr);
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(tid, nullptr);
    if (job.failed) return std::nullopt;
    return std::move(job.ctx);
}

}  // namespace

int run(const RunOptions& options) {
    // The context, then the keychain service name and the testnet identity
    // from its bundle identifier.
    auto ctx = build_context_on_large_stack();
    if (!ctx) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        return 101;
    }
    keychain::init(ctx->bundle_identifier);
    app::endpoints::set_testnet_identity(app::endpoints::is_testnet_bundle(ctx->bundle_identifier));

    Runtime runtime;

    // The webview keeps its storage under the data directory; setup
    // resolves the directory again for everything else.
    auto early_dir = app::app_data_dir();
    std::unique_ptr<webview::Shell> shell;
    if (options.test_shell_port) {
        shell = std::make_unique<webview::TestShell>(*ctx->assets, *options.test_shell_port);
    } else {
#ifdef VORLO_HAVE_GTK_SHELL
        shell = webview::make_gtk_shell(*ctx->assets,
                                        early_dir.ok() ? *early_dir : std::filesystem::path{});
#else
        std::fprintf(stderr, "%s %s: this build has no desktop window; use --test-shell PORT\n",
                     kProductName, kVersion);
        return 1;
#endif
    }

    // Managed state that exists so far, in start-up order. Still to join, as
    // their features are built: MembershipManager, ExchangeManager and
    // MarketManager (before the store), then BotManager, StrategyManager,
    // StrategyLiveManager, PairingState, LinkRuntime, TelegramManager,
    // TvManager, ForeignFillManager, RiskViewManager, AssistantManager.
    auto data_dir = [] { return app::app_data_dir(); };
    OsKeychain keychain_store;
    vault::VaultManager vault(vault::VaultOptions{.secrets = keychain_store});
    store::StoreManager store;
    vault::StoreMetaStore meta(store, data_dir);
    vault::ActivityLog vault_activity(meta);
    vault::NoLiveExposure no_live_exposure;  // until the bot managers answer
    // A key is kept only after its exchange accepted it; exchange calls share
    // one client with the 8 s total time-out.
    http::Client exchange_http{http::ClientOptions{.total_timeout = std::chrono::seconds(8)}};
    binance::BinanceHttp binance{
        exchange_http, binance::BinanceBases::for_futures(app::endpoints::binance_futures_base())};
    exchange::ExchangeKeyChecker key_checker{binance, nullptr};  // no unified-client venues yet

    app::QuitFlow quit(*shell, app::QuitSources{},
                       [&runtime](std::function<void()> task) { runtime.post(std::move(task)); });
    app::tray::Tray tray(
        *shell, quit,
        app::tray::NoticeStore{
            .get = [&meta](std::string_view key) { return meta.get_meta(key); },
            .put = [&meta](std::string_view key,
                           std::string_view value) { return meta.set_meta(key, value); }});
    std::atomic<bool> tray_ready{false};
    std::unique_ptr<webview::ActivationListener> activation;

    // The command dispatcher: every feature's commands that exist so far.
    // Declared after the managers so that its command thread has ended
    // before any of them goes.
    cmd::Registry registry([&runtime](std::function<void()> job) { runtime.post(std::move(job)); });
    app::register_shell_commands(registry);
    app::tray::register_tray_commands(registry, tray, quit);
    vault::register_vault_commands(registry, vault::VaultCommandEnv{.vault = vault,
                                                                    .activity = vault_activity,
                                                                    .store = meta,
                                                                    .events = *shell,
                                                                    .live = no_live_exposure,
                                                                    .data_dir = data_dir,
                                                                    .key_checker = &key_checker});
    store::commands::register_store_commands(registry, store, data_dir);
    pine::register_pine_commands(registry);

    webview::ShellHooks hooks;
    hooks.setup = [&]() -> std::optional<int> {
        // The data directory; without it there is no lock.
        auto dir = app::app_data_dir();
        // One copy per data directory: a second one hands over and ends.
        if (dir.ok()) {
            auto lock = app::instance::acquire(*dir, std::chrono::seconds(3));
            if (!lock.ok() && lock.error() == app::instance::kAlreadyRunning) {
                shell->hide_main();
                (void)webview::signal_running_copy(*dir);
                std::fprintf(stderr, "%s is already running on %s\n", kProductName, dir->c_str());
                return 0;
            }
            if (!lock.ok()) {
                std::fprintf(stderr, "instance lock unavailable: %s\n", lock.error().c_str());
            } else {
                auto listener =
                    webview::ActivationListener::start(*dir, [&shell] { shell->activate(); });
                if (listener.ok()) activation = std::move(*listener);
            }
        }
        // Fitting the window to its monitor is the window's own step, right
        // after setup and before it is shown. Then the tray:
        if (auto err = app::tray::install(*shell, ctx->product_name)) {
            std::fprintf(stderr, "tray icon unavailable: %s\n", err->c_str());
        } else {
            tray_ready = true;
        }
        // Still to join before the vault's steps, in this order, as their
        // features are built:
        //   load_risk_settings (config.json, defaults when unreadable)
        //   restore_signal_bots, restore_strategy_bots, restore_live_mirrors
        //   start_foreign_fill_watch, start_regime_poller
        //   start_recalculation (pending paper trades, after 20 s)
        // The vault's idle setting, then its idle watchdog (every 60 s).
        vault::restore_idle_minutes(vault, meta);
        vault::spawn_idle_watchdog(runtime, vault, *shell,
                                   [] { return vault::vault_path(app::app_data_dir()); });
        // Still to join after them:
        //   start_telegram_tasks, load_tradingview_link, start_tradingview_tasks
        //   start_inflight_resolver, start_riskview_task
        //   register_updater (last)
        return std::nullopt;
    };
    hooks.close_requested = [&]() -> bool {
        if (!tray_ready) return false;  // no tray: the window really closes
        tray.close_requested();
        return true;
    };
    hooks.exit_requested = [&] { quit.request_quit(); };
    hooks.menu = [&](std::string_view id) { tray.menu_handler(id); };
    hooks.activated = [&] { shell->show_main(); };
    hooks.dispatch = [&registry](std::string name, json::Value payload, webview::Reply reply) {
        return registry.dispatch(std::move(name), std::move(payload), std::move(reply));
    };

    const int code = shell->run(std::move(hooks));
    activation.reset();
    runtime.stop();
    return code;
}

}  // namespace vorlo
