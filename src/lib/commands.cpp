#include "lib/commands.h"

#include "app/before_you_trade.h"
#include "app/market_trend.h"
#include "app/presets_live.h"
#include "app/services/backup.h"
#include "app/services/commands.h"
#include "app/services/preflight.h"
#include "app/settings_transfer/commands.h"
#include "app/shell_commands.h"
#include "app/tray.h"
#include "app/update/commands.h"
#include "assistant/app_tools.h"
#include "assistant/commands.h"
#include "bot/engine/user_commands.h"
#include "bot/manager/commands.h"
#include "bot/manager/exchange_orders.h"
#include "bot/pinebot/commands.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/manager/register.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/register.h"
#include "exchange/commands.h"
#include "exchange/venue/unified_venues.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "link/commands.h"
#include "membership/commands.h"
#include "pine/commands.h"
#include "platform/build_info.h"
#include "risk/commands.h"
#include "riskview/commands.h"
#include "store/commands.h"
#include "telegram/commands.h"
#include "tvlink/commands.h"
#include "vault/commands.h"

namespace vorlo {

namespace {

// What the pre-flight reads of the signal bots.
app::preflight::BotFacts preflight_facts(bot::BotManager& bots) {
    const auto status = bots.status();
    app::preflight::BotFacts f;
    for (const auto* c : {&status.tradingview, &status.pine})
        if (*c && (*c)->live) ++f.live_signal_bots;
    f.daily_stop_tripped = status.kill_switch_tripped;
    for (const auto& p : status.open_positions)
        if (p.live) f.live_position_symbols.push_back(p.symbol);
    f.btc_regime = bots.btc_regime();
    return f;
}

// The own-order attribution: the live mirrors' stops (current and
// replaced), then the signal positions' orders.
std::vector<exchange::HeldId> held_order_ids(AppState& s) {
    std::vector<exchange::MirrorStops> mirrors;
    for (const auto& [id, m] : s.strategy_live.snapshot())
        mirrors.push_back(
            {.bot_id = id, .stop_algo_id = m.stop_algo_id, .stale_stops = m.stale_stops});
    auto held = exchange::held_ids(mirrors,
                                   [&s](const std::string& id) -> std::optional<std::string> {
                                       if (auto b = s.strategy.bot(id)) return b->config.name;
                                       return std::nullopt;
                                   },
                                   {});
    for (auto& h : bot::held_ids(s.bots.positions_snapshot())) held.push_back(std::move(h));
    return held;
}

// "live_stop_all"'s strategy side: every mirror on is disarmed, and its bot
// stopped when it runs, under the strategy phase lock.
uint32_t stop_live_strategies(AppState& s) {
    std::lock_guard phase(s.strategy.phase_lock());
    uint32_t stopped = 0;
    for (const auto& id : s.strategy_live.enabled_ids()) {
        s.strategy_live.disarm(id);
        auto b = s.strategy.bot(id);
        if (!b || !bot::strategy::is_active(b->run_state)) continue;
        b->run_state = bot::strategy::model::BotRunState::Stopped;
        bot::strategy::engine::save_bot(s.strategy_env, *b);
        s.strategy.put_bot(*b);
        ++stopped;
    }
    return stopped;
}

// The tools' data of one assistant turn: the briefing in English and the
// latest risk view, captured now; the rest is read at each tool call.
std::unique_ptr<assistant::tools::ToolData> assistant_tools(AppState& s) {
    return assistant::AppTools::gather(
        assistant::AppSources{.bots = s.bots,
                              .strategy = s.strategy,
                              .strategy_env = s.strategy_commands_env,
                              .live_env = s.strategy_live_env,
                              .store = s.store,
                              .data_dir = s.data_dir,
                              .now_ms = [] { return assistant::now_ms(); }},
        [&s] { return s.briefing.current(s.data_dir, "en", false); },
        [&s] { return riskview::commands::riskview_get(s.riskview, std::nullopt); });
}

// Commands that answer with what the store holds, read now or restored from
// it at start. While the store does not open they answer its error: the page
// then shows the failure, not an empty account. ("bot_status" carries the
// same error in its tradingBlocked flag, and the notes the restore's own.)
constexpr std::string_view kReadsTheStore[] = {
    "strategy_list",    "strategy_detail", "strategy_risk_get",   "strategy_live_status",
    "telegram_status",  "tv_status",       "foreign_fill_status", "vault_activity",
    "assistant_status", "pine_get_config", "pine_status",
};

// The store's open error, or none once it opens.
std::optional<std::string> store_unopened(AppState& s) {
    const auto& dir = s.data_dir.path();
    if (!dir) return dir.error();
    if (auto opened = s.store.open(*dir); !opened) return opened.error();
    return std::nullopt;
}

void answer_store_errors(AppState& s) {
    for (auto name : kReadsTheStore)
        (void)s.commands.wrap(name, [&s](cmd::Handler next) -> cmd::Handler {
            return [&s, next = std::move(next)](const cmd::Args& args) -> Result<Json> {
                if (auto failed = store_unopened(s)) return Err{*failed};
                return next(args);
            };
        });
}

}  // namespace

void register_commands(AppState& s) {
    auto& r = s.commands;
    app::register_shell_commands(r, s.data_dir, app::ShellCommandDeps{.settings = s.settings});
    app::tray::register_tray_commands(r, s.tray, s.quit);
    vault::register_vault_commands(
        r, vault::VaultCommandEnv{
               .vault = s.vault,
               .activity = s.vault_activity,
               .store = s.meta,
               .events = s.shell,
               .live = s.live_exposure,
               .data_dir = s.data_dir,
               .set_live_reset_at = [&bots = s.bots](uint64_t at) { bots.set_vault_reset_at(at); },
               .on_unlocked =
                   [&s] {
                       s.engine.request_reconcile();
                       // The venues of the keys just opened, and the rules
                       // if they went stale.
                       start_market_preload(s);
                   },
               .key_checker = &s.key_checker});
    membership::commands::register_membership_commands(r, s.membership);
    app::before_you_trade::register_briefing_commands(r, s.briefing, s.data_dir);
    app::market_trend::register_trend_commands(r, s.trend);
    app::presets_live::register_presets_commands(r, s.presets);
    store::commands::register_store_commands(r, s.store, s.data_dir);
    exchange::commands::register_exchange_commands(
        r, exchange::commands::ExchangeCommandEnv{
               .exchange = s.exchange,
               .vault = s.vault,
               .foreign_fill = s.foreign_fill,
               .watch_store = exchange::WatchStore{.store = s.store, .data_dir = s.data_dir},
               .held_ids = [&s] { return held_order_ids(s); }});
    bot::commands::register_bot_commands(
        r, bot::commands::BotCommandEnv{
               .bots = s.bots, .vault = s.vault, .stop_live_strategies = [&s] {
                   return stop_live_strategies(s);
               }});
    bot::engine::register_trade_commands(r, s.trade_env);
    pine::register_pine_commands(r, s.runtime);
    bot::pinebot::commands::register_pine_bot_commands(
        r, bot::pinebot::commands::PineCommandEnv{
               .bots = s.pine_bots,
               .manager = s.pine,
               .store = s.store,
               .data_dir = s.data_dir,
               .max_capital_quote = [&s]() -> std::optional<double> {
                   auto* risk = s.risk.load();
                   if (!risk) return std::nullopt;
                   return risk->state().max_capital_quote;
               }});
    bot::strategy::commands::register_strategy_commands(r, s.strategy_commands_env);
    bot::strategy_live::register_live_commands(r, s.strategy_live_env);
    bot::strategy::backtests::register_backtest_commands(r, s.backtest_env);
    risk::commands::register_risk_commands(
        r, [&s] { return s.risk.load(); }, s.data_dir);
    riskview::commands::register_riskview_commands(r, s.riskview);
    tvlink::commands::register_tv_commands(r, s.tv_link.command_env());
    telegram::commands::register_telegram_commands(r, s.telegram);
    assistant::register_assistant_commands(
        r, assistant::CommandEnv{.data_dir = s.data_dir,
                                 .store = s.store,
                                 .secrets = s.secrets,
                                 .opener = s.opener,
                                 .manager = s.assistant,
                                 .gather = [&s] { return assistant_tools(s); }});
    link::register_link_commands(r, s.link_env);
    app::services::register_app_service_commands(
        r, app::services::ServiceEnv{
               .data_dir = s.data_dir,
               .store = s.store,
               .vault = s.vault,
               .opener = s.opener,
               .server_probe = s.server_probe,
               .settings = s.settings,
               .sources = s.service_sources,
               .webview_version = [&shell = s.shell] { return shell.webview_version(); }});
    app::update::register_update_commands(
        r, app::update::Env{
               .current_version = build::kVersion,
               .identifier = build::kBundleId,
               .updater = [&s] { return s.updates.get(); },
               .backup = [&s](const std::string& from, const std::string& to) -> Status {
                   auto taken = app::backup::take_now(
                       app::backup::Deps{
                           .data_dir = s.data_dir, .store = s.store, .clock = system_clock()},
                       app::backup::Reason::pre_update(from, to));
                   if (!taken) return Err{taken.error()};
                   return {};
               },
               .events = &s.shell,
               .wait_idle =
                   [&s](int64_t limit_ms) {
                       SystemSleeper sleeper;
                       return s.engine.journal().wait_idle(limit_ms, system_clock(), sleeper);
                   },
               .clear_closing = [&s] { s.engine.journal().clear_closing(); }});
    app::settings_transfer::register_transfer_commands(
        r, app::settings_transfer::TransferEnv{.data_dir = s.data_dir,
                                               .store = s.store,
                                               .opener = s.opener,
                                               .apply_config =
                                                   [&bots = s.bots](bot::model::BotConfig config) {
                                                       return bot::commands::apply_config(
                                                           bots, std::move(config), true);
                                                   },
                                               .strategy = s.strategy_commands_env,
                                               .app_version = build::kVersion,
                                               .clock = system_clock()});
    app::preflight::register_preflight_commands(
        r, app::preflight::PreflightEnv{
               .exchange = s.exchange,
               .vault = s.vault,
               .foreign_fill = s.foreign_fill,
               .vault_path = [&dir = s.data_dir] { return vault::vault_path(dir); },
               .bots = [&bots = s.bots] { return preflight_facts(bots); },
               .mirrors =
                   [&l = s.strategy_live] {
                       const auto [live, halted] = l.counts();
                       return app::preflight::MirrorCounts{.live = live, .halted = halted};
                   },
               .mirror_owns_symbol =
                   [&s](std::string_view symbol) {
                       return bot::strategy_live::owns_symbol(s.strategy_live_env, symbol);
                   },
               .binance_is_production =
                   [&settings = s.settings] {
                       return app::endpoints::binance_is_production(settings);
                   },
               .sandbox = [] { return exchange::sandbox_from_env(); }});
    answer_store_errors(s);
}

}  // namespace vorlo
