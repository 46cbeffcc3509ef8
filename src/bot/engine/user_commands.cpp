#include "bot/engine/user_commands.h"

#include <cmath>

#include "bot/engine/user_entry.h"
#include "exchange/providers/binance_requests.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::bot::engine {

namespace {

std::string cents(double v) {
    const double r = std::round(v * 100.0) / 100.0;  // half away from zero
    return fixed(r, 2);
}

Result<model::OpenPosition> open_live(TradeEnv& env, const TradeRequest& request,
                                      model::OpenPosition p) {
    using R = Result<model::OpenPosition>;
    auto& desk = env.plan.desk;
    if (!request.confirmed_margin_usdt) return R::err("liveTermsRequired");
    const double confirmed = *request.confirmed_margin_usdt;
    if (!std::isfinite(confirmed) || !(std::fabs(confirmed - p.capital) < 0.005))
        return R::err("liveTermsChanged|" + cents(p.capital));
    const auto config = desk.config_for(request.kind);
    if (!config) return R::err("botNotConfigured");
    if (auto r = mode_refusal(*config, request)) return R::err(*r);
    if (!live_trading_allowed(*config, request.kind)) return R::err("liveFuturesBinanceOnly");
    const uint8_t lev = effective_leverage(*config, env.plan.risk.limits());
    const BotConfig trade = trade_config(*config, request.notional_usdt, lev);
    const uint64_t now = wall_ms(env.plan.clock);
    const Signal sig = synthetic_signal(request, p.symbol, now, p.signal_id, p.entry);

    const std::string client_id = binance::entry_client_id(p.signal_id);
    auto guard = env.journal.begin(InflightEntry::make(p, client_id, std::nullopt, now));
    if (!guard.ok()) return R::err(guard.error());
    const auto note = [&desk](std::string_view symbol, std::string_view code, std::string detail) {
        desk.push_skip(symbol, code, std::move(detail));
    };
    LiveEntry entry{trade, sig, p.entry, p.notional_usdt, lev, std::nullopt, trade.take_profit};
    auto opened = open_live_with(env.live, entry);
    if (!opened.ok()) {
        // An order that may exist keeps its record for the resolver.
        if (!opened.error().unknown_outcome) std::move(*guard).finish(note);
        return R::err(opened.error().code);
    }
    desk.pilot_used(request.kind);
    desk.save_pilot_left(request.kind);
    p.live = true;
    p.entry = opened->fill.avgPrice;
    p.qty = opened->fill.executedQty;
    p.entry_order_id = opened->fill.orderId;
    p.stop_algo_id = opened->protection.stop_id;
    p.tp_algo_id = opened->protection.target_id;
    p.unprotected = !opened->protection.stop_id.has_value();
    if (!env.book.open_position(p)) {
        // The journal keeps the record, so the resolver adopts the fill.
        return R::err("storeWriteFailed");
    }
    std::move(*guard).finish(note);
    desk.push_skip(p.symbol, "userTradeOpened", std::string("live"));
    desk.ensure_loop();
    close_if_stopped(env.plan.desk, env.closer, env.plan.clock, p);
    return p;
}

}  // namespace

Result<TradePreview> bot_preview_trade(TradeEnv& env, const TradeRequest& request) {
    auto planned = plan_in(env.plan, request);
    if (!planned.ok()) return Result<TradePreview>::err(planned.error());
    return preview_of(planned->position, planned->bot_capital);
}

Result<model::OpenPosition> open_trade(TradeEnv& env, const TradeRequest& request) {
    using R = Result<model::OpenPosition>;
    auto planned = plan_in(env.plan, request);
    if (!planned.ok()) return R::err(planned.error());
    model::OpenPosition p = std::move(planned->position);
    if (request.mode == model::TradeMode::Live) return open_live(env, request, std::move(p));
    auto& desk = env.plan.desk;
    if (desk.holds_symbol(p.bot_kind, p.symbol)) return R::err("marketHeld");
    if (!env.book.open_position_if_free(p)) {
        // Refused by the book, or not stored (the note is already pushed).
        if (desk.holds_symbol(p.bot_kind, p.symbol) || desk.has_position(p.signal_id, p.bot_kind))
            return R::err("marketHeld");
        return R::err("storeWriteFailed");
    }
    desk.push_skip(p.symbol, "userTradeOpened", std::nullopt);
    desk.ensure_loop();
    return p;
}

std::string entry_signal_id(BotKind kind, std::string_view key) {
    const std::string prefix = kind == BotKind::Pine ? "manual-pine-" : "manual-tv-";
    return prefix + hex_lower(crypto::sha256(key).substr(0, 12));
}

void register_trade_commands(cmd::Registry& registry, TradeEnv& env) {
    registry.add("bot_preview_trade", [&env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto request, args.req<TradeRequest>("request"));
        VORLO_ASSIGN_OR_RETURN(auto preview, bot_preview_trade(env, request));
        Json j;
        to_json(j, preview);
        return j;
    });
    registry.add("bot_open_trade", [&env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto request, args.req<TradeRequest>("request"));
        VORLO_ASSIGN_OR_RETURN(auto position, open_trade(env, request));
        Json j;
        to_json(j, position);
        return j;
    });
}

}  // namespace vorlo::bot::engine
