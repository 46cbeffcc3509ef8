#pragma once
// The managed state of one run: every manager, created once in start-up
// order, shared by reference, and the page's command registry with every
// feature's commands on it. Features never include this; the entry hands
// each of them what it needs.
#include <atomic>
#include <memory>

#include "app/before_you_trade.h"
#include "app/endpoints.h"
#include "app/market_trend.h"
#include "app/presets_live.h"
#include "app/quit.h"
#include "app/services/data_health.h"
#include "app/services/health.h"
#include "app/services/sources.h"
#include "app/tray.h"
#include "app/update/commands.h"
#include "assistant/manager.h"
#include "bot/engine/engine.h"
#include "bot/engine/pipeline.h"
#include "bot/engine/reconcile_pass.h"
#include "bot/engine/service.h"
#include "bot/engine/user_commands.h"
#include "bot/manager/manager.h"
#include "bot/pinebot/bot_link.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/phase.h"
#include "bot/strategy/backtest_commands.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/manager/env.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy/store/backtest.h"
#include "bot/strategy/store/strategy.h"
#include "bot/strategy_live/env.h"
#include "bot/strategy_live/state.h"
#include "exchange/foreign_fill_watch.h"
#include "exchange/keycheck/key_check.h"
#include "exchange/manager.h"
#include "exchange/venue/unified.h"
#include "lib/bot_limits.h"
#include "lib/engine_limits.h"
#include "lib/engine_wiring.h"
#include "lib/telegram_wiring.h"
#include "lib/tv_link.h"
#include "link/bridge.h"
#include "link/commands.h"
#include "market/manager.h"
#include "membership/manager.h"
#include "platform/build_info.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "platform/keychain.h"
#include "platform/opener.h"
#include "platform/runtime.h"
#include "platform/webview/activation.h"
#include "platform/webview/shell.h"
#include "risk/manager.h"
#include "riskview/cycles.h"
#include "riskview/manager.h"
#include "store/store.h"
#include "telegram/manager.h"
#include "telegram/tasks.h"
#include "tvlink/membership_session.h"
#include "vault/activity.h"
#include "vault/commands.h"
#include "vault/manager.h"
#include "vault/store_meta.h"

namespace vorlo {

// What the entry hands in: the run time, the window (or the loopback test
// shell), the keychain and the data directory resolved once.
struct AppEnv {
    Runtime& runtime;
    webview::Shell& shell;
    SecretStore& secrets;
    DataDir data_dir;
    // Empty members read the process environment.
    app::endpoints::Settings settings = {};
    // Hands links and folders to the system; none: nothing is opened.
    Opener* opener = nullptr;
    // Tests: the transport of every exchange request (none: the exchange
    // manager's own client).
    http::Transport* exchange_transport = nullptr;
    // Tests: a loopback Telegram Bot API (only test builds honour it).
    std::optional<std::string> telegram_api_base = {};
    // Tests: the Telegram feature's clock and the sleeper of its send
    // pacing (none: the system's).
    const Clock* telegram_clock = nullptr;
    Sleeper* telegram_sleeper = nullptr;
    // Tests: the model gateway's API base (a local fake).
    std::string assistant_gateway_base = std::string(assistant::kGatewayBase);
};

// Whether real money is at stake, for the vault's guards: the signal bots
// and the live strategy mirrors answer.
class LiveExposureOfBots final : public vault::LiveExposure {
  public:
    LiveExposureOfBots(bot::BotManager& bots, const bot::strategy_live::StrategyLiveManager& live)
        : bots_(bots), live_(live) {}
    bool live_exposure() override { return bots_.has_live_exposure() || live_.has_exposure(); }

  private:
    bot::BotManager& bots_;
    const bot::strategy_live::StrategyLiveManager& live_;
};

class AppState {
  public:
    explicit AppState(AppEnv env);
    // Stops the run time (its command lane, loops and tasks; the reads whose
    // answers no longer matter end at once), then writes what the store
    // refused meanwhile, before any manager goes.
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

  private:
    NoOpener no_opener_;  // when the entry hands in no opener

  public:
    Runtime& runtime;
    webview::Shell& shell;
    SecretStore& secrets;
    const DataDir data_dir;
    const app::endpoints::Settings settings;
    Opener& opener;

    // Managed state, in start-up order. Still to join, as their features
    // are built: RiskViewManager.
    vault::VaultManager vault;
    membership::MembershipManager membership;
    // The seven unified-client venues, one connection per venue and key,
    // over their own HTTP client (8 s total time-out).
    http::Client venue_http;
    exchange::Unified venues;
    // Every exchange call, with its one HTTP client (8 s total time-out).
    exchange::ExchangeManager exchange;
    market::MarketManager market;
    // The strategy and backtest tables join the schema's migration.
    store::StoreManager store{system_clock(),
                              store::ModuleMigrations{.strategy = store::strategy::migrate,
                                                      .backtest = store::backtest::migrate}};
    bot::BotManager bots;
    // Every strategy bot and its run-time state.
    bot::strategy::StrategyManager strategy;
    // The live mirrors of strategy bots and the set armed in this run.
    bot::strategy_live::StrategyLiveManager strategy_live;
    // Telegram: what the chat's commands reach, the account's token source
    // for the official relay, then the manager.
    TelegramDesk telegram_desk;
    tvlink::MembershipSession telegram_session{membership};
    telegram::TelegramManager telegram;
    // The TradingView webhook link: its state, loops and token source.
    TvLink tv_link;
    // The Pine bot's state between engine ticks, with its bar feed client.
    bot::pinebot::PineManager pine;
    exchange::ForeignFillManager foreign_fill;

    // What the managers above work with.
    bot::pinebot::ManagerBots pine_bots{bots};
    vault::StoreMetaStore meta;
    vault::ActivityLog vault_activity;
    LiveExposureOfBots live_exposure{bots, strategy_live};
    // A key is kept only after its exchange accepted it.
    exchange::ExchangeKeyChecker key_checker;
    // The page's market views.
    app::before_you_trade::Briefing briefing;
    app::market_trend::TrendState trend;
    app::presets_live::PresetsFeed presets;
    app::QuitFlow quit;
    // The release feed of this build and the installed folder of the
    // running program, read at the first update check.
    app::update::UpdaterSource updates{[this] {
        auto [root, program] = app::update::running_program();
        return app::update::FeedOptions{
            .feed_url =
                app::endpoints::update_feed_base(settings) + std::string(app::update::kFeedPath),
            .public_key = app::endpoints::update_public_key(build::kUpdatePublicKey, settings),
            .current_version = build::kVersion,
            .install_root = root,
            .program = program};
    }};
    app::tray::Tray tray;

    // What the health snapshot and the connection checks read of the
    // exchanges, the account session and the market feed.
    app::ServiceSources service_sources;
    // The product web service probe and its 15 s cache.
    app::health::ServerProbe server_probe;
    // Asked by every path that lets a bot trade.
    app::data_health::Gate trading_gate;
    // The portfolio risk view, walked under the bots' own rules.
    riskview::EngineRules position_rules;
    // Candle history for the risk view, 30 s per request.
    http::Client riskview_http;
    riskview::RiskViewManager riskview;

    // Set by setup.
    std::atomic<bool> tray_ready{false};
    // Loaded by setup from config.json, after the tray and before the bots.
    std::unique_ptr<risk::RiskManager> risk_owner;
    std::atomic<risk::RiskManager*> risk{nullptr};
    Runtime::Thread riskview_refresher;
    // What the engine reads of the risk settings.
    risk::EngineLimits risk_limits{[this]() -> const risk::RiskManager* { return risk.load(); }};
    // What the bot manager reads of them (leverage cap, capital cap).
    risk::BotLimits bot_limits{[this]() -> const risk::RiskManager* { return risk.load(); }};

    // The engine: its questions answered by the bot manager and the vault,
    // the product web service reached through the account session.
    BotDesk engine_desk{
        bots, vault, [this](std::string_view text, std::string_view category, bool live) {
            telegram::send_line_for(telegram, telegram_category(category), text, live);
        }};
    bot::engine::MembershipSession engine_session{membership};
    // The public funding-rate history of paper closes.
    http::Client funding_http;
    bot::engine::Engine engine;
    EngineOfBots engine_link{engine, runtime};
    // The tick's venue reconcile.
    bot::engine::ReconcilePass reconcile_pass{engine.journal(), engine.live(), engine_desk,
                                              engine.book()};
    // The user's trades from the page.
    bot::engine::PlanEnv plan_env;
    bot::engine::TradeEnv trade_env;
    Runtime::Thread paper_recalc;
    // The Pine bot's share of the tick: its trading side over the bot
    // manager, the exchange façade and the entry, and the futures clock.
    bot::pinebot::ManagerTrading pine_trading;
    bot::pinebot::phase::BinanceClock pine_clock;
    TelegramLines pine_lines{telegram};
    std::unique_ptr<webview::ActivationListener> activation;
    Runtime::Thread foreign_fill_watch;
    telegram::tasks::Tasks telegram_tasks;

    // The strategy engine over the app: the tick's strategy phase, the
    // closes and the start-up restore.
    bot::strategy::engine::EngineEnv strategy_env;
    // What the strategy commands reach of the app.
    bot::strategy::commands::Env strategy_commands_env;
    // What the live mirror reaches of the app.
    bot::strategy_live::LiveEnv strategy_live_env;
    // What the backtest commands reach: the history service through the
    // account session, Binance funding, the progress events.
    bot::strategy::backtests::BacktestEnv backtest_env;

    // One assistant turn at a time, the model list and the gateway.
    assistant::AssistantManager assistant;

    // The desk link: the pending pairing, the session of the current
    // pairing with its link, and what the paired desk's commands reach.
    link::PairingState pairing;
    link::LinkRuntime link_runtime;
    link::BridgeEnv desk_bridge_env;
    link::LinkEnv link_env;

    // Last, so every feature it reaches exists when a command runs.
    cmd::Registry commands;
};

// What the risk view reads of the app: the signal bots, the strategy bots'
// open cycles and their live mirrors.
riskview::RiskViewDeps riskview_deps(AppState& s);
// The stop orders the foreign-fill watch counts as the app's own: the live
// signal positions' orders, then the live mirrors' stops.
std::vector<exchange::KnownAlgo> own_stop_orders(AppState& s);
// The orders this install's records hold beside the own-order book (the
// live Binance positions' entries, the Binance mirrors' fills), and the
// client ids it sent: its entries (the tickets' and the in-flight
// journal's) and its Binance mirrors' orders.
exchange::OwnRecords own_order_records(AppState& s);
// What the foreign-fill watch reads of the app: its state, the exchange,
// the vault, the store, the app's own orders, and the desk bridge that
// stops every bot from opening.
exchange::WatchDeps foreign_fill_deps(AppState& s);
// The tickets the app keeps with what its orders protect: the live signal
// positions' stops and take-profits, the live mirrors' stops (the one held
// and those replaced, not yet gone), each under its owner.
std::vector<exchange::MadeTicket> saved_tickets(AppState& s);

}  // namespace vorlo
