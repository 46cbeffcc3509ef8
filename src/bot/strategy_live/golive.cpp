#include "bot/strategy_live/golive.h"

#include <cmath>
#include <mutex>

#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy_live/hold.h"
#include "bot/strategy_live/stops.h"
#include "bot/strategy_live/views.h"
#include "exchange/orders.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/unified_venues.h"
#include "platform/text.h"

namespace vorlo::bot::strategy_live {

namespace {

namespace sm = strategy::model;

bool sandbox_of(const LiveEnv& env) {
    return env.sandbox ? env.sandbox() : exchange::sandbox_from_env();
}

bool is_word(const std::string& typed, std::string_view word) {
    return trim_ws(typed) == word;
}

std::string two_decimals(double v) {
    return fixed_text(v, 2);
}

// The credential of a venue with a key the exchange verified as trade-only.
Result<Credential> trade_key(const LiveEnv& env, const std::string& venue) {
    auto c = env.credential_of(venue);
    if (!c) return Err{"liveNeedsTradeKey"};
    if (c->permission != vault::CredentialPermission::TradeOnly) return Err{"liveNeedsVerifiedKey"};
    return std::move(*c);
}

bool symbol_taken(const LiveEnv& env, const std::string& bot_id, const std::string& symbol) {
    for (const auto& other : env.live.enabled_ids()) {
        if (other == bot_id) continue;
        if (auto b = env.strategy.bot(other); b && b->config.symbol == symbol) return true;
    }
    if (env.live_signal_symbols)
        for (const auto& s : env.live_signal_symbols())
            if (s == symbol) return true;
    return false;
}

}  // namespace

LiveTerms live_terms_of(const sm::StrategyConfig& cfg, const std::string& venue) {
    return strategy_terms(cfg.budget, cfg.leverage, venue);
}

std::string venue_or_default(const std::optional<std::string>& venue) {
    return venue && !venue->empty() ? *venue : std::string(default_venue());
}

std::optional<std::string> enable_refusal(bool live_build, const sm::StrategyConfig& cfg,
                                          const std::string& venue, const std::string& confirmation,
                                          bool sandbox) {
    if (!live_build) return "liveBuildDisabled";
    if (!exchange::caps::strategy_data(cfg.exchange_id) || cfg.market != sm::MarketKind::Futures ||
        !exchange::has_order_path(venue))
        return "liveFuturesBinanceOnly";
    if (auto st = exchange::live_venue_check_in(venue, sandbox); !st) return st.error();
    if (!is_word(confirmation, "LIVE")) return "liveConfirmRequired|LIVE";
    return std::nullopt;
}

Status go_live_checks(const LiveEnv& env, const std::string& bot_id, const sm::StrategyConfig& cfg,
                      const std::string& venue, const std::string& confirmation,
                      std::optional<double> at_risk) {
    const bool sandbox = sandbox_of(env);
    if (auto r = enable_refusal(kLiveBuild, cfg, venue, confirmation, sandbox)) return Err{*r};
    if (env.trading_blocked)
        if (auto code = env.trading_blocked()) return Err{*code};
    VORLO_TRY(trade_key(env, venue));
    VORLO_TRY(confirmed(live_terms_of(cfg, venue), at_risk));
    if (env.strategy.has_open_cycle(bot_id)) return Err{"liveNeedsIdleBot"};
    if (!has_protective_level(cfg).first) return Err{"liveNeedsStop"};
    if (auto r = strategy::validate::live_cost_refusal(cfg)) return Err{*r};
    const std::string& symbol = cfg.symbol;
    if (symbol_taken(env, bot_id, symbol)) return Err{"liveSymbolBusy"};
    auto cred = env.credential_of(venue);
    if (!cred) return Err{"liveNeedsTradeKey"};
    auto rules = env.exchange.symbol_rules(*cred, symbol);
    if (!rules) return Err{"liveExchangeCheckFailed"};
    if (!rules->trading) return Err{"liveSymbolNotTrading"};
    std::optional<double> price = env.exchange.status(cred->exchange_id, symbol).futuresPrice;
    if (!price || !(*price > 0)) {
        price.reset();
        if (auto feed = env.strategy.feed(sm::MarketKind::Futures, symbol); feed && feed->mark > 0)
            price = feed->mark;
    }
    if (!price) return Err{"priceUnavailable"};
    auto live_min = rules->live_min_order_usdt(*price);
    if (!live_min) return Err{"liveExchangeCheckFailed"};
    if (*live_min > strategy::validate::smallest_order_notional(cfg) + 1e-9)
        return Err{"liveOrderBelowMinNotional|" + two_decimals(*live_min) + "|" + num_text(*price)};
    auto account = env.exchange.futures_account(*cred);
    if (!account) return Err{"liveExchangeCheckFailed"};
    for (const auto& p : account->positions)
        if (p.symbol == symbol && p.positionAmt != 0) return Err{"liveSymbolBusy"};
    return {};
}

Result<Json> strategy_set_live(const LiveEnv& env, const std::string& id, bool enabled,
                               const std::string& confirmation,
                               const std::optional<std::string>& venue_arg,
                               std::optional<double> at_risk) {
    const std::string venue = venue_or_default(venue_arg);
    std::lock_guard phase(env.strategy.phase_lock());
    auto bot = env.strategy.bot(id);
    if (!bot) return Err{"botUnknown"};
    const LiveState previous = env.live.get(id).value_or(empty_state());
    const bool held = is_held_by_key_reset(env, id);
    if (held && enabled) return Err{std::string(kHeldCode)};
    if (held) {
        if (!is_word(confirmation, "CLOSE")) return Err{"keyResetCloseConfirm"};
        VORLO_TRY(close_held_in_book(env, id));
        return views_json(env);
    }
    if (enabled) {
        VORLO_TRY(go_live_checks(env, id, bot->config, venue, confirmation, at_risk));
        const LiveState on = fresh_live_state(previous, bot->config.symbol, venue);
        VORLO_TRY(save_with(env, id, on));
        env.live.put(id, on);
        env.live.arm(id);
        if (env.ensure_loop) env.ensure_loop();
        return views_json(env);
    }
    if (previous.synced_qty != 0 || previous.last_real_qty != 0 ||
        (previous.enabled && env.strategy.has_open_cycle(id)))
        return Err{"liveCloseFirst"};
    if (previous.stop_algo_id) {
        auto cred = env.credential_of(venue_of(previous));
        if (!cred) return Err{"liveNeedsTradeKey"};
        const std::string symbol = previous.symbol.value_or(bot->config.symbol);
        if (!env.exchange.cancel_algo(*cred, symbol, *previous.stop_algo_id,
                                      exchange::mirror_owner(id)))
            return Err{"liveExchangeCheckFailed"};
    }
    LiveState off = previous;
    off.enabled = false;
    off.stop_confirmed = false;
    off.stop_algo_id.reset();
    off.stop_px.reset();
    off.halted.reset();
    // Off at once, whatever the disk says: records the store refuses are
    // noted and written again by the next live pass.
    env.live.disarm(id);
    env.live.put_back(id, off);
    save(env);
    return views_json(env);
}

Result<strategy::StrategyBotView> strategy_create_live(const LiveEnv& env,
                                                       const sm::StrategyConfig& cfg,
                                                       const std::string& confirmation,
                                                       const std::optional<std::string>& venue_arg,
                                                       std::optional<double> at_risk) {
    const std::string venue = venue_or_default(venue_arg);
    if (!env.commands) return Err{"botUnknown"};
    auto& cmds = *env.commands;
    std::lock_guard phase(env.strategy.phase_lock());
    std::lock_guard create(cmds.create_lock);
    const uint64_t now = env.now();
    VORLO_ASSIGN_OR_RETURN(
        auto bot, strategy::commands::new_stopped_bot(cfg, cmds.limits().max_leverage,
                                                      env.strategy.bots().size(), now,
                                                      strategy::commands::budget_limit(cmds)));
    VORLO_TRY(strategy::commands::check_symbol(cmds, bot.config));
    VORLO_TRY(go_live_checks(env, bot.id, bot.config, venue, confirmation, at_risk));
    const std::string symbol = bot.config.symbol;
    VORLO_ASSIGN_OR_RETURN(auto id, strategy::commands::persist_new_bot(cmds, std::move(bot), now));
    // The bot is stored by now; a mirror record the store refuses leaves it
    // a paper bot, and the answer says the live part failed.
    const LiveState on = fresh_live_state(empty_state(), symbol, venue);
    VORLO_TRY(save_with(env, id, on));
    env.live.put(id, on);
    env.live.arm(id);
    if (env.ensure_loop) env.ensure_loop();
    return strategy::commands::view(env.strategy, id, now);
}

Result<Json> strategy_arm_live(const LiveEnv& env, const std::string& id,
                               const std::string& confirmation, std::optional<double> at_risk) {
    std::lock_guard phase(env.strategy.phase_lock());
    auto bot = env.strategy.bot(id);
    if (!bot) return Err{"botUnknown"};
    auto rec = env.live.get(id);
    if (!rec || !rec->enabled) return Err{"botNotLive"};
    if (is_held_by_key_reset(env, id)) return Err{std::string(kHeldCode)};
    const bool sandbox = sandbox_of(env);
    const std::string venue = venue_of(*rec);
    if (auto r = enable_refusal(kLiveBuild, bot->config, venue, confirmation, sandbox))
        return Err{*r};
    if (env.trading_blocked)
        if (auto code = env.trading_blocked()) return Err{*code};
    VORLO_TRY(trade_key(env, venue));
    VORLO_TRY(confirmed(live_terms_of(bot->config, venue), at_risk));
    env.live.arm(id);
    return views_json(env);
}

}  // namespace vorlo::bot::strategy_live
