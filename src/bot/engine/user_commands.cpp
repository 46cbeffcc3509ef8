#include "bot/engine/user_commands.h"

#include <cmath>

#include "bot/engine/user_entry.h"
#include "exchange/orders.h"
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
    auto opened = open_live_entry(env, *config, request, std::move(p),
                                  LiveBooking{.opened_code = "userTradeOpened"});
    if (!opened.ok()) return R::err(opened.error().code);
    return std::move(*opened);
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
