#include "lib/app_state.h"

#include <chrono>
#include <cstdio>

#include "bot/engine/user_entry.h"
#include "bot/manager/exchange_orders.h"
#include "bot/pinebot/entry.h"
#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/sync.h"
#include "bot/strategy_live/views.h"
#include "exchange/market_data.h"
#include "lib/command_table.h"
#include "lib/commands.h"
#include "lib/strategy_wiring.h"

namespace vorlo {

namespace {

app::ExchangeCheck check_of(const exchange::ExchangeInfo& info,
                            const exchange::ExchangeStatus& status) {
    return app::ExchangeCheck{.id = info.id,
                              .name = info.name,
                              .healthy = status.healthy,
                              .latency_ms = status.latencyMs};
}

// The exchange manager's price checks, the account session's service base
// and token, and the market manager's BTC reading.
app::ServiceSources service_sources_of(exchange::ExchangeManager& ex,
                                       const membership::MembershipManager& membership,
                                       market::MarketManager& market) {
    app::ServiceSources s;
    s.all_exchanges = [&ex](std::string_view symbol) {
        std::vector<app::ExchangeCheck> out;
        for (const auto& [info, status] : ex.all_status(symbol))
            out.push_back(check_of(info, status));
        return out;
    };
    s.exchange = [&ex](std::string_view id, std::string_view symbol) {
        for (const auto& info : ex.list())
            if (info.id == id) return check_of(info, ex.status(id, symbol));
        return app::ExchangeCheck{.id = std::string(id)};
    };
    app::bind_session(s, membership);
    s.btc = [&market](const std::string& base) -> Result<app::BtcReading> {
        VORLO_ASSIGN_OR_RETURN(auto m, market.btc(base));
        return app::BtcReading{.price = m.price,
                               .change_pct = m.change_pct,
                               .trend = m.trend,
                               .trend_strength = m.trend_strength,
                               .market_phase = m.market_phase};
    };
    return s;
}

// Adopted is a fill, gone a failure, anything else is asked again later.
bot::pinebot::PendingAnswer pine_pending(const bot::engine::PendingOutcome& o) {
    using K = bot::engine::PendingOutcome::Kind;
    if (o.outcome == K::Adopted) return bot::pinebot::PendingFilled{o.entry, o.qty};
    if (o.outcome == K::Gone) return bot::pinebot::PendingFailed{};
    return bot::pinebot::PendingUnknown{};
}

// The spot base is fixed; a test build whose futures base is a loopback fake
// finds the spot endpoints on the same fake.
std::string spot_base(const app::endpoints::Settings& settings) {
    auto futures = app::endpoints::binance_futures_base(settings);
    if (app::endpoints::is_loopback_http(futures)) return futures;
    return std::string(exchange::kSpotBase);
}

// Telegram over the app: the store, the keychain, the account session for
// the official relay, and the snapshot's sources, read when it runs.
telegram::TelegramEnv telegram_env_of(AppState& s, const AppEnv& env) {
    return telegram::TelegramEnv{
        .store = s.store,
        .data_dir = s.data_dir,
        .secrets = s.secrets,
        .session = s.telegram_session,
        .signed_in =
            [&m = s.membership] {
                auto t = m.access_token();
                if (!t) return false;
                wipe_std_string(*t);
                return true;
            },
        .push_skip =
            [&b = s.bots](std::string_view symbol, std::string_view reason,
                          std::optional<std::string> detail) {
                b.push_skip(symbol, reason, std::move(detail));
            },
        .sources = telegram_sources(
            TelegramSources{.bots = s.bots,
                            .strategy = s.strategy,
                            .foreign_fill = s.foreign_fill,
                            .live = s.strategy_live_env,
                            .risk = [&s]() -> const risk::RiskManager* { return s.risk.load(); }}),
        .desk = &s.telegram_desk,
        .opener = &s.opener,
        .clock = env.telegram_clock ? *env.telegram_clock : system_clock(),
        .sleeper = env.telegram_sleeper ? *env.telegram_sleeper : system_sleeper(),
        .bot_api_base = telegram::bot_api_base(env.telegram_api_base)};
}

// The leverage cap of the loaded risk settings; 1 until they are loaded.
uint8_t loaded_max_leverage(const std::atomic<risk::RiskManager*>& risk) {
    const auto* m = risk.load();
    return m ? m->limits().max_leverage : 1;
}

// The quit confirmation's running bots (signal bots, sorted by kind name,
// then the strategy bots that run, live when their mirror is on) and the
// live entries in flight.
app::QuitSources quit_sources_of(AppState& s) {
    auto& bots = s.bots;
    return app::QuitSources{
        .running_bots =
            [&s] {
                std::vector<app::RunningBot> out;
                for (const auto& [kind, live] : s.bots.running_bots())
                    out.push_back(app::RunningBot{.kind = std::string(kind.text()), .live = live});
                for (const auto& b : s.strategy.bots()) {
                    if (!bot::strategy::is_active(b.run_state)) continue;
                    auto m = s.strategy_live.get(b.id);
                    out.push_back(app::RunningBot{
                        .kind = std::string(bot::strategy::model::text(b.config.kind())),
                        .name = b.config.name,
                        .live = m && m->enabled});
                }
                return out;
            },
        .inflight_active = [&bots] { return bots.engine().inflight_active(); },
        .set_closing = [&bots] { bots.engine().set_closing(); }};
}

// The engine over the app's managers; Binance's public funding history for
// the paper closes of alert and trigger bots.
bot::engine::EngineDeps engine_deps(AppState& s) {
    return bot::engine::EngineDeps{
        .desk = s.engine_desk,
        .store = s.store,
        .data_dir = s.data_dir,
        .exchange = s.exchange,
        .sleeper = system_sleeper(),
        .clock = system_clock(),
        .session = s.engine_session,
        .btc = [&market = s.market](std::string_view base) { return market.btc(base); },
        .risk = s.risk_limits,
        .funding =
            [&s](std::string_view symbol, uint64_t start, uint64_t end, uint32_t limit) {
                return exchange::fetch_funding_limit(s.funding_http, s.exchange.binance().bases(),
                                                     symbol, start, end, limit);
            },
        .service_http = nullptr};
}

// The strategy engine reaches the exchange façade, the bot manager, the
// market trend, the risk limits and the data-health gate through these.
bot::strategy::engine::EngineEnv strategy_env_of(AppState& s) {
    namespace se = bot::strategy::engine;
    namespace sv = bot::strategy::validate;
    se::EngineEnv env{.manager = s.strategy, .store = s.store, .data_dir = s.data_dir};
    env.bases = [&s] { return s.exchange.binance().bases(); };
    env.funding = [&s](std::string_view symbol, uint64_t from, uint64_t to, uint32_t limit) {
        return exchange::fetch_funding_limit(s.funding_http, s.exchange.binance().bases(), symbol,
                                             from, to, limit);
    };
    env.symbol_rules =
        [&s](const std::string& symbol) -> std::optional<bot::strategy::model::LotRules> {
        auto r = s.exchange.public_symbol_rules("binance", symbol);
        if (!r) return std::nullopt;
        return bot::strategy::model::LotRules{
            .min_qty = r->min_qty, .qty_step = r->step_size, .min_notional = r->min_notional};
    };
    env.last_price = [&s](const bot::strategy::model::StrategyBot& b) {
        auto st = s.exchange.status(b.config.exchange_id, b.config.symbol);
        return b.config.market == bot::strategy::model::MarketKind::Futures ? st.futuresPrice
                                                                            : st.spotPrice;
    };
    env.btc_break = [&s] { return s.bots.btc_regime() == 1; };
    env.refresh_trend = [&s] { (void)s.trend.market_trend(); };
    env.trend_up = [&s](uint64_t now) { return static_cast<uint8_t>(s.trend.cached_up(now)); };
    env.max_leverage = [&s] { return loaded_max_leverage(s.risk); };
    env.push_skip = [&s](std::string_view kind, std::string_view code, std::string detail) {
        s.bots.push_skip(kind, code, std::move(detail));
    };
    env.ensure_loop = [&s] { s.bots.ensure_loop(); };
    env.trading_blocked = [&s] { return s.trading_gate.trading_blocked(); };
    env.check = [&s](const bot::strategy::model::StrategyBot& b) -> std::optional<std::string> {
        if (auto e = sv::validate(b.config, loaded_max_leverage(s.risk))) return e->text();
        return std::nullopt;
    };
    env.reservation_check =
        [&s](const bot::strategy::model::StrategyBot& b) -> std::optional<std::string> {
        auto st = bot::strategy::commands::reservation_check(s.strategy_commands_env, b);
        if (!st) return st.error();
        return std::nullopt;
    };
    env.checks.smallest_order_notional = sv::smallest_order_notional;
    env.checks.grid_liq_clear_at = sv::grid_liq_clear_at;
    env.stored_live_ids = [&s] { return bot::strategy_live::stored_live_ids(s.strategy_live_env); };
    return env;
}

// The live mirror over the app's managers.
bot::strategy_live::LiveEnv strategy_live_env_of(AppState& s) {
    bot::strategy_live::LiveEnv env{.live = s.strategy_live,
                                    .strategy = s.strategy,
                                    .exchange = s.exchange,
                                    .store = s.store,
                                    .data_dir = s.data_dir,
                                    .engine = s.strategy_env,
                                    .commands = &s.strategy_commands_env};
    env.credential = [&s](std::string_view venue) { return s.vault.credential(venue); };
    env.vault_reset_at = [&s] { return s.bots.vault_reset_at(); };
    env.push_skip = [&s](std::string_view symbol, std::string_view code, std::string detail) {
        s.bots.push_skip(symbol, code, std::move(detail));
    };
    env.ensure_loop = [&s] { s.bots.ensure_loop(); };
    env.live_signal_symbols = [&s] {
        std::vector<std::string> out;
        for (const auto& p : s.bots.positions_snapshot())
            if (p.live) out.push_back(p.symbol);
        return out;
    };
    env.signal_live_exposure = [&s] { return s.bots.has_live_exposure(); };
    env.trading_blocked = [&s] { return s.trading_gate.trading_blocked(); };
    env.max_leverage = [&s] { return loaded_max_leverage(s.risk); };
    env.diag = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return env;
}

// What the paired desk's commands reach of the app.
link::BridgeEnv desk_bridge_env_of(AppState& s) {
    return link::BridgeEnv{
        .bots = s.bots,
        .strategy = s.strategy,
        .strategy_engine = s.strategy_env,
        .live = s.strategy_live_env,
        .store = s.store,
        .data_dir = s.data_dir,
        .balance =
            [&s] {
                const auto* risk = s.risk.load();
                return risk ? risk->balance() : 0.0;
            },
        .force_close_kinds =
            [&s](std::string_view reason, const std::vector<bot::BotKind>& kinds) {
                s.engine.closer().force_close_kinds(reason, kinds);
            }};
}

// The pairing commands and the relay session over the account session.
link::LinkEnv link_env_of(AppState& s) {
    link::LinkEnv env{.runtime = s.runtime, .pairing = s.pairing, .link = s.link_runtime};
    env.data_dir = [&s]() -> Result<std::filesystem::path> { return s.data_dir.path(); };
    env.desk_id = [](const std::filesystem::path& dir) { return app::endpoints::desk_id(dir); };
    env.relay_url = [&s] { return app::endpoints::relay_url(s.settings); };
    env.api_base = [&s] { return app::endpoints::api_base(s.settings); };
    env.access_token = [&s] { return s.membership.access_token(); };
    env.control = [&s]() -> std::unique_ptr<ovald_desk_link::DeskControl> {
        return std::make_unique<link::DeskBridge>(s.desk_bridge_env);
    };
    env.session.fresh_token = [&s] { return s.membership.fresh_access_token(); };
    env.session.refresh_after_unauthorized = [&s](std::string_view refused) {
        return s.membership.refresh_after_unauthorized(refused);
    };
    return env;
}

}  // namespace

riskview::RiskViewDeps riskview_deps(AppState& s) {
    return riskview::RiskViewDeps{
        .sources = {.bot_status = [&b = s.bots] { return b.status(); },
                    .bot_config = [&b = s.bots](bot::BotKind kind) { return b.config_for(kind); },
                    .open_cycles = [&m = s.strategy] { return strategy_open_cycles(m); },
                    .live_mirror = [&l = s.strategy_live](const std::string& id)
                        -> std::optional<riskview::LiveMirror> {
                        auto m = l.get(id);
                        if (!m) return std::nullopt;
                        return riskview::LiveMirror{.enabled = m->enabled,
                                                    .synced_qty = m->synced_qty,
                                                    .cycle_factor = m->cycle_factor};
                    }},
        .session = {.fresh_token = [&m = s.membership] { return m.fresh_access_token(); },
                    .refresh_after_unauthorized =
                        [&m = s.membership](std::string_view used) {
                            return m.refresh_after_unauthorized(used);
                        },
                    .access_token = [&m = s.membership] { return m.access_token(); }},
        .pages = riskview::history::service_pages(s.riskview_http,
                                                  [&m = s.membership] { return m.base(); }),
        .risk = [&s]() -> const risk::RiskManager* { return s.risk.load(); },
        .rules = s.position_rules,
        .send_line =
            [&s](const std::string& line, bool live) {
                telegram::send_line_for(s.telegram, telegram::Category::KillSwitch, line, live);
            },
        .open_strategy = riskview::open_strategy_candidate,
        .clock = system_clock()};
}

std::vector<exchange::KnownAlgo> own_stop_orders(AppState& s) {
    auto known = bot::known_algos(s.bots.positions_snapshot());
    for (auto& pair : s.strategy_live.stop_algos()) known.push_back(std::move(pair));
    return known;
}

exchange::OwnRecords own_order_records(AppState& s) {
    exchange::OwnRecords out;
    for (const auto& p : s.bots.positions_snapshot()) {
        if (!p.live || !exchange::watches_venue(p.exchange_id) || !p.entry_order_id) continue;
        out.orders.push_back({p.symbol, *p.entry_order_id,
                              exchange::entry_client_id(p.signal_id, s.exchange.tickets().part())});
    }
    // A mirror's orders go out as "os", its bot id's last 8 characters and
    // "-{cycle}-{order}": the bot ids are this install's own.
    std::vector<std::string> mirrors;
    for (const auto& [bot_id, state] : s.strategy_live.snapshot()) {
        if (!exchange::watches_venue(bot::strategy_live::venue_of(state))) continue;
        std::string head = bot::strategy_live::client_id(bot_id, 0, 0);
        mirrors.push_back(head.substr(0, head.size() - 3));
        if (!state.symbol) continue;
        // Its own orders' fills, its stop's included; not those it booked
        // from others' orders.
        if (auto ids = bot::strategy_live::booked_order_ids(s.strategy_live_env, bot_id, true))
            for (int64_t id : *ids) out.orders.push_back({*state.symbol, id, std::nullopt});
    }
    std::vector<std::string> journal;
    for (const auto& r : s.engine.journal().records_on("binance")) journal.push_back(r.client_id);
    out.sent = [&tickets = s.exchange.tickets(), journal = std::move(journal),
                mirrors = std::move(mirrors)](std::string_view client_id) {
        if (tickets.sent_entry(client_id)) return true;
        if (std::find(journal.begin(), journal.end(), client_id) != journal.end()) return true;
        for (const auto& head : mirrors)
            if (client_id.starts_with(head)) return true;
        return false;
    };
    return out;
}

exchange::WatchDeps foreign_fill_deps(AppState& s) {
    return exchange::WatchDeps{
        .manager = s.foreign_fill,
        .exchange = s.exchange,
        .vault = s.vault,
        .where = exchange::WatchStore{.store = s.store, .data_dir = s.data_dir},
        // The live positions' orders, then the live mirrors' stops.
        .known_algos = [&s] { return own_stop_orders(s); },
        .own_records = [&s] { return own_order_records(s); },
        // Every bot stops opening, strategy bots included.
        .stop_opening =
            [&s] { link::DeskBridge(s.desk_bridge_env).stop_opening(link::BotSelector::All); },
        .diag = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }};
}

std::vector<exchange::MadeTicket> saved_tickets(AppState& s) {
    std::vector<exchange::MadeTicket> out;
    for (const auto& p : s.bots.positions_snapshot()) {
        if (!p.live) continue;
        for (const auto& id : {p.stop_algo_id, p.tp_algo_id})
            if (id) out.push_back({std::string(exchange::kSignalOwner), *id});
    }
    for (const auto& [bot_id, state] : s.strategy_live.snapshot()) {
        const std::string owner = exchange::mirror_owner(bot_id);
        if (state.stop_algo_id) out.push_back({owner, *state.stop_algo_id});
        for (int64_t id : state.stale_stops) out.push_back({owner, id});
    }
    return out;
}

AppState::AppState(AppEnv env)
    : runtime(env.runtime),
      shell(env.shell),
      secrets(env.secrets),
      data_dir(std::move(env.data_dir)),
      settings(std::move(env.settings)),
      opener(env.opener ? *env.opener : no_opener_),
      vault(vault::VaultOptions{
          .secrets = secrets,
          .idle_budget = std::chrono::minutes(app::endpoints::vault_idle_minutes(settings))}),
      membership(membership::MembershipOptions{.secrets = secrets,
                                               .base = app::endpoints::api_base(settings)}),
      venues(exchange::UnifiedOptions{
          .transport = env.exchange_transport ? env.exchange_transport : &venue_http,
          .host_bases = app::endpoints::venue_host_bases(settings)}),
      exchange(
          exchange::ExchangeOptions{.futures_base = app::endpoints::binance_futures_base(settings),
                                    .spot_base = spot_base(settings),
                                    .venues = &venues,
                                    .venue_host_bases = app::endpoints::venue_host_bases(settings),
                                    .runtime = &runtime,
                                    .transport = env.exchange_transport}),
      market(market::MarketOptions{}),
      bots(bot::BotEnv{.store = store,
                       .data_dir = data_dir,
                       .binance_futures_base = app::endpoints::binance_futures_base(settings),
                       .trading_blocked = [this] { return trading_gate.trading_blocked(); },
                       .pine_on_start = [this] { bot::pinebot::on_start(pine); }}),
      telegram_desk(bots, strategy, strategy_env, strategy_live_env, store, data_dir,
                    [this]() -> const risk::RiskManager* { return risk.load(); }),
      telegram(telegram_env_of(*this, env)),
      tv_link(TvLinkDeps{.membership = membership,
                         .exchange = exchange,
                         .bots = bots,
                         .trade = trade_env,
                         .max_leverage = [this] { return loaded_max_leverage(risk); },
                         .store = store,
                         .data_dir = data_dir,
                         .events = shell,
                         .vault = vault,
                         .strategy_owns =
                             [this](std::string_view symbol) {
                                 return bot::strategy_live::owns_symbol(strategy_live_env, symbol);
                             },
                         .send_line =
                             [this](std::string_view text, bool live) {
                                 telegram::send_line_for(telegram, telegram::Category::BotError,
                                                         text, live);
                             }}),
      pine(store, data_dir, env.exchange_transport),
      meta(store, data_dir),
      vault_activity(meta),
      key_checker(exchange.binance(), exchange.venues()),
      briefing(app::before_you_trade::BriefingOptions{
          .base = [this] { return app::endpoints::api_base(settings); }, .opener = opener}),
      trend(app::market_trend::TrendOptions{.spot_base = spot_base(settings)}),
      presets(app::presets_live::PresetsOptions{
          .base = [this] { return app::endpoints::api_base(settings); }}),
      quit(shell, quit_sources_of(*this),
           [this](std::function<void()> task) { runtime.post(std::move(task)); }),
      tray(shell, quit,
           app::tray::NoticeStore{
               .get = [this](std::string_view key) { return meta.get_meta(key); },
               .put = [this](std::string_view key,
                             std::string_view value) { return meta.set_meta(key, value); }}),
      service_sources(service_sources_of(exchange, membership, market)),
      trading_gate(
          [this] {
              const auto* m = risk.load();
              return m && m->unreadable().has_value();
          },
          store, data_dir),
      riskview_http(http::ClientOptions{.total_timeout = std::chrono::seconds(30)}),
      riskview(riskview_deps(*this)),
      engine(engine_deps(*this)),
      plan_env(bot::engine::PlanEnv{
          .desk = engine_desk,
          .exchange = exchange,
          .risk = risk_limits,
          .feeds = [this]() -> std::unique_ptr<market::EntryFeeds> {
              return std::make_unique<market::DeskFeeds>(
                  market, market::FeedSession{
                              .base = [this] { return membership.base(); },
                              .fresh_token = [this] { return membership.fresh_access_token(); }});
          },
          .clock = system_clock(),
          .random =
              [] {
                  uint32_t r = 0;
                  system_random().fill(std::span(reinterpret_cast<uint8_t*>(&r), sizeof r));
                  return r;
              }}),
      trade_env(bot::engine::TradeEnv{.plan = plan_env,
                                      .book = engine.book(),
                                      .journal = engine.journal(),
                                      .live = engine.live(),
                                      .closer = engine.closer()}),
      pine_trading(
          bots, exchange,
          bot::pinebot::ManagerTrading::Hooks{
              .open_entry =
                  [this](bot::model::BotKind, const bot::engine::TradeRequest& request,
                         const bot::engine::LevelPair& levels, const std::string& event_id) {
                      return bot::pinebot::entry::open(trade_env, request, levels, event_id);
                  },
              // The planned position carries the levels as prices already.
              .resolve_pending = [this](bot::model::BotKind kind,
                                        const bot::model::OpenPosition& planned,
                                        const bot::model::Level&, const bot::model::Level&,
                                        uint64_t age_ms) -> bot::pinebot::PendingAnswer {
                  auto env = bot::engine::pending_env(trade_env);
                  return pine_pending(bot::engine::resolve_pending(env, planned, age_ms, kind));
              },
              .strategy_owns =
                  [this](std::string_view symbol) {
                      return bot::strategy_live::owns_symbol(strategy_live_env, symbol);
                  },
              .max_leverage = [this] { return loaded_max_leverage(risk); }}),
      pine_clock(exchange.binance(), app::endpoints::binance_futures_base(settings)),
      strategy_env(strategy_env_of(*this)),
      strategy_commands_env(strategy_commands_env_of(*this)),
      strategy_live_env(strategy_live_env_of(*this)),
      backtest_env{.strategy = strategy_commands_env,
                   .session = engine_session,
                   .history_client =
                       [] {
                           return std::make_unique<http::Client>(
                               http::ClientOptions{.total_timeout = std::chrono::seconds(30)});
                       },
                   .funding = strategy_env.funding,
                   .events = &shell},
      assistant(env.assistant_gateway_base),
      desk_bridge_env(desk_bridge_env_of(*this)),
      link_env(link_env_of(*this)),
      commands(command_table(), runtime) {
    bots.set_risk(&bot_limits);
    bots.set_engine(&engine_link);
    strategy.set_reduce_only_lookup([this](const std::string& id) {
        std::optional<std::pair<std::string, std::string>> out;
        if (auto r = bot::strategy_live::reduce_only(strategy_live_env, id))
            out.emplace(std::move(r->reason), std::move(r->resumes));
        return out;
    });
    strategy.set_resume_check([this](const bot::strategy::StrategyBot& b) {
        return bot::strategy::engine::resume_refusal(strategy_env, b);
    });
    engine_desk.set_mirror_owns([this](std::string_view symbol) {
        return bot::strategy_live::owns_symbol(strategy_live_env, symbol);
    });
    engine.set_phases(bot::engine::TickPhases{
        .strategy_phase =
            [this] {
                bot::strategy::engine::strategy_phase(strategy_env);
                // Rows a command could not write go in again, in the lock
                // so that no command's newer write is overtaken.
                std::lock_guard phase(strategy.phase_lock());
                bot::strategy::engine::retry_unsaved(strategy_env);
                bot::strategy::commands::retry_unsaved(strategy_commands_env);
            },
        .strategy_live_sync = [this] { bot::strategy_live::sync_all(strategy_live_env); },
        .pine_phase =
            [this] {
                bot::pinebot::phase::pine_phase(bot::pinebot::phase::PhaseEnv{
                    .manager = pine,
                    .act = bot::pinebot::act::ActEnv{.store = store,
                                                     .data_dir = data_dir,
                                                     .bots = pine_bots,
                                                     .trading = pine_trading,
                                                     .lines = pine_lines,
                                                     .events = shell},
                    .exchange_clock = pine_clock,
                    .runtime = runtime,
                    .futures_base = app::endpoints::binance_futures_base(settings)});
            }});
    register_commands(*this);
}

namespace {

// What the store refused while the app ran (a stop, a kill switch's day, a
// close, a strategy bot's rows, a mirror's fills) goes in once more: a disk
// that freed a moment ago takes it, one that still fails answers at once.
void write_what_waits(AppState& s) {
    s.bots.retry_unsaved();
    s.engine.book().flush();
    s.engine.book().retry_unsettled();
    {
        std::lock_guard phase(s.strategy.phase_lock());
        bot::strategy::engine::retry_unsaved(s.strategy_env);
        bot::strategy::commands::retry_unsaved(s.strategy_commands_env);
    }
    bot::strategy_live::flush_fills(s.strategy_live_env);
}

}  // namespace

AppState::~AppState() {
    activation.reset();
    runtime.stop();
    // Nothing runs now: what waits to be written is final.
    write_what_waits(*this);
    // The limits and the engine go before the bot manager.
    bots.set_risk(nullptr);
    bots.set_engine(nullptr);
}

}  // namespace vorlo
