#include "lib/tv_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/services/data_health.h"
#include "bot/engine/live.h"
#include "bot/engine/user_entry.h"
#include "bot/manager/commands.h"
#include "bot/manager/manager.h"
#include "platform/json_reader.h"

namespace vorlo {

Result<std::vector<std::string>> TvLinkBots::symbols(std::string_view exchange_id) {
    return exchange_.symbols(exchange_id, true);
}

Result<std::vector<std::string>> TvLinkBots::symbols_for_entry(std::string_view exchange_id,
                                                               std::string_view symbol) {
    return exchange_.symbols_reading_ahead(exchange_id, symbol);
}

std::optional<double> TvLinkBots::live_price(std::string_view exchange_id,
                                             std::string_view symbol) {
    return bot::engine::live_price(exchange_, exchange_id, symbol, tvlink::BotKind::TradingView);
}

Status TvLinkBots::close_position_as(std::string_view signal_id, std::string_view reason,
                                     tvlink::BotKind kind) {
    auto r =
        bot::commands::close_position_as(bots_, std::string(signal_id), kind, std::string(reason));
    if (!r) return Err{r.error()};
    return {};
}

bot::engine::AlertOutcome TvLinkBots::open_entry(tvlink::BotKind kind,
                                                 const bot::engine::TradeRequest& request,
                                                 const bot::engine::LevelPair& levels,
                                                 std::string_view event_id,
                                                 const bot::engine::Admission& admitted) {
    return bot::engine::open_alert_entry(trade_, kind, request, levels, event_id, admitted);
}

tvlink::LateFill TvLinkBots::resolve_pending(tvlink::BotKind kind,
                                             const tvlink::OpenPosition& planned,
                                             const bot::engine::LevelPair&, uint64_t age_ms) {
    // The planned position carries the levels as prices already.
    auto env = bot::engine::pending_env(trade_);
    const auto out = bot::engine::resolve_pending(env, planned, age_ms, kind);
    using K = bot::engine::PendingOutcome::Kind;
    if (out.outcome == K::Adopted)
        return tvlink::LateFill{tvlink::LateFill::Kind::Opened, out.entry, out.qty};
    if (out.outcome == K::Gone) return tvlink::LateFill{tvlink::LateFill::Kind::Failed};
    return {};
}

std::optional<tvlink::QtyRules> TvLinkBots::symbol_rules(std::string_view exchange_id,
                                                         std::string_view symbol) {
    auto r = exchange_.public_symbol_rules(exchange_id, symbol);
    if (!r) return std::nullopt;
    return tvlink::QtyRules{r->step_size, r->min_qty, r->min_notional};
}

TvLink::TvLink(TvLinkDeps deps)
    : deps_(deps),
      session_(deps.membership),
      bots_(deps.exchange, deps.bots, deps.trade, deps.max_leverage, deps.vault, deps.strategy_owns,
            deps.send_line),
      link_{tv, session_, deps.store, deps.data_dir, system_clock(), bots_, deps.events},
      loop_{.tv = tv,
            .session = session_,
            .store = deps.store,
            .data_dir = deps.data_dir,
            .clock = system_clock(),
            .handle = [this](const tvlink::api::Event& e) { tvlink::tasks::handle(link_, e); },
            .live_bot_running =
                [this] {
                    auto c = bots_.running_config(tvlink::BotKind::TradingView);
                    return c && c->mode == bot::model::TradeMode::Live;
                }} {}

namespace {

// The staleness limit of the stored TradingView bot: the bot manager reads
// its configurations only after the link is loaded.
uint64_t stored_stale_limit(store::StoreManager& store, const DataDir& dir) {
    std::optional<bot::model::BotConfig> config;
    if (const auto& path = dir.path()) {
        auto text = store.get_meta(*path, bot::config_key(bot::model::BotKind::TradingView));
        if (text.ok() && *text)
            if (auto c = json::read_text<bot::model::BotConfig>(**text)) config = std::move(*c);
    }
    return tvlink::stale_limit_ms(config);
}

}  // namespace

void TvLink::load() {
    std::optional<std::string> aside;
    tvlink::Stored stored =
        tvlink::load_stored(deps_.store, deps_.data_dir, system_clock(), &aside);
    if (aside) {
        std::fprintf(stderr,
                     "TradingView link state unreadable: receiving and executing alerts off; %s\n",
                     aside->empty() ? "not kept" : ("kept as " + *aside).c_str());
        deps_.bots.push_skip(bot::kNoMarket, app::data_health::kStoredStateReset,
                             aside->empty() ? std::string(tvlink::kStateKey) : *aside);
    }
    // A live entry's event may have been acted on without its cursor saved:
    // its in-flight record, the position it was booked as, or the trade it
    // closed as says so. Only entries whose alerts may still come again
    // are read.
    std::vector<bot::engine::InflightEntry> inflight;
    if (auto records = deps_.trade.journal.load(); records.ok()) inflight = std::move(*records);
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(system_clock().now_ms(), 0));
    const uint64_t from =
        tvlink::record_window_from(now, stored_stale_limit(deps_.store, deps_.data_dir));
    auto on_record = tvlink::entries_on_record(deps_.store, deps_.data_dir, inflight, now, from);
    tv.with([&](tvlink::Inner& in) {
        in.stored = std::move(stored);
        in.on_record = std::move(on_record);
    });
}

void TvLink::start(Runtime& runtime) {
    alert_task_ = tvlink::tasks::spawn_alert_loop(runtime, loop_);
    pending_task_ = tvlink::tasks::spawn_pending_loop(runtime, link_);
}

tvlink::commands::CommandEnv TvLink::command_env() {
    return tvlink::commands::CommandEnv{
        .tv = tv,
        .session = session_,
        .store = deps_.store,
        .data_dir = deps_.data_dir,
        .clock = system_clock(),
        .pass = [this] { (void)tvlink::tasks::pass(loop_); },
        .binance_rules = [this](std::string_view s) { return bots_.symbol_rules("binance", s); },
        .binance_price = [this](std::string_view s) { return bots_.live_price("binance", s); }};
}

}  // namespace vorlo
