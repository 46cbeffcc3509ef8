/*
 * Builds a checked position from a trade request, stopping at the first refusal. plan_in screens
 * the request, tests its levels against the live price and makes a synthetic signal, then hands
 * over to prepare_entry_with. That function applies the entry gates, sizes the plan and calls
 * precheck_with, which asks the feeds for funding and depth and finally judges the budget. The
 * measured feed values travel back with the plan and are stored on the position.
 */
#include "bot/engine/pipeline.h"

#include <cmath>

#include "bot/engine/live.h"
#include "exchange/market_data.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::bot::engine {

namespace {

bool positive(double v) {
    return v > 0 && std::isfinite(v);
}

}  // namespace

Result<PrecheckPass, EntryRefusal> precheck_with(const EntryLimits& limits, const BotConfig& config,
                                                 const Signal& s, uint64_t now_ms,
                                                 const BudgetCounts& counts,
                                                 market::EntryFeeds& feeds) {
    using R = Result<PrecheckPass, EntryRefusal>;
    auto expires = signal::time::parse_rfc3339_ms(s.expires_at);
    // An expiry that cannot be parsed counts as expired, and so does one equal to now.
    if (!expires || *expires <= static_cast<int64_t>(now_ms)) return R::err(refuse("expired"));
    // Strict mode, on for live trading or a funding threshold of 0.05 or less, turns missing feed
    // data into a refusal instead of letting it pass.
    const bool strict = limits.fr_threshold_pct <= 0.05 || config.live;
    if (strict && !s.id.starts_with("manual-")) return R::err(refuse("signalStatusUnknown"));
    PrecheckPass pass;
    if (config.kind != BotKind::Spot) {
        // Three cases are kept apart: the feed failed, it answered without a rate, or it gave one.
        // Spot skips this block, leaving funding_rate empty.
        FundingOutcome outcome = FeedUnavailable{};
        auto rate = feeds.funding(s.symbol);
        if (rate.ok()) {
            if (*rate)
                outcome = (*rate)->rate;
            else
                outcome = std::nullopt;
        }
        auto judged = judge_funding_with(limits, strict, s.direction == Direction::Short, outcome);
        if (!judged.ok()) return R::err(judged.error());
        pass.funding_rate = *judged;
    }
    const auto market = config.kind == BotKind::Spot ? market::model::DepthMarket::Spot
                                                     : market::model::DepthMarket::Futures;
    // Stays empty when the feed fails, which judge_depth_with refuses in strict mode and lets pass
    // otherwise.
    DepthOutcome depth;
    if (auto d = feeds.depth(s.symbol, market); d.ok())
        depth = DepthSides{d->bid_depth_usd, d->ask_depth_usd};
    auto judged = judge_depth_with(limits, strict, depth, counts.notional_usdt);
    if (!judged.ok()) return R::err(judged.error());
    pass.depth_usd = *judged;
    if (auto r = judge_budget(limits, config, counts)) return R::err(*r);
    return pass;
}

PrepareOutcome prepare_entry_with(PlanEnv& env, const EntryContext& ctx,
                                  market::EntryFeeds& feeds) {
    const EntryLimits limits = env.risk.limits();
    const double balance = env.risk.balance();
    const BotConfig& config = ctx.config;
    if (auto r = market_mismatch(config.kind, ctx.signal)) return *r;
    const auto* spec = exchange::exchange_spec(config.exchange_id);
    // An exchange without a known spec counts as having no futures.
    const bool has_futures = spec && spec->futures.has_value();
    GateContext gate{.now_ms = ctx.now_ms,
                     .config = config,
                     .signal = ctx.signal,
                     .btc_regime = ctx.regime,
                     .invalidated = false,
                     .vetoed_by_regime = false,
                     .pump_enabled = true,
                     .exchange_has_futures = has_futures,
                     .market_held = ctx.market_held};
    // These gates need no price, so a refusal here costs no price or feed request.
    if (auto r = pre_price_gate_in(gate, ctx.immediate)) return *r;
    auto price = live_price(env.exchange, config.exchange_id, ctx.signal.symbol, config.kind);
    // An unusable price is treated as no price, so the planner has a single absent case to handle.
    if (price && !positive(*price)) price.reset();
    const uint8_t lev = effective_leverage(config, limits);
    auto planned = plan_entry_in(config, ctx.signal, price, ctx.now_ms, lev, ctx.immediate);
    if (auto* r = std::get_if<EntryRefusal>(&planned)) return *r;
    if (std::holds_alternative<PlanWait>(planned)) return PlanWait{};
    auto& plan = std::get<EntryPlan>(planned);
    if (auto r = exchange_minimum_gate(plan)) return *r;
    // Every kind counts against the portfolio-wide maximum; the bot's own
    // maximum counts its kind.
    BudgetCounts counts{.open_positions = env.desk.open_count(),
                        .bot_open_positions = env.desk.open_count_for(config.kind),
                        .balance_usdt = balance,
                        .notional_usdt = plan.notional_usdt};
    // Runs after planning because the depth and budget checks need the plan's notional in counts.
    auto checked = precheck_with(limits, config, ctx.signal, ctx.now_ms, counts, feeds);
    if (!checked.ok()) return checked.error();
    return PreparedEntry{plan, *checked};
}

std::optional<std::string> unsound_plan(const model::OpenPosition& p) {
    // These six must be above zero, and a NaN fails the same test.
    for (double v : {p.entry, p.tp, p.sl, p.qty, p.notional_usdt, p.capital})
        if (!positive(v)) return std::string("planNotFinite");
    // Only finiteness is asked here, since zero has a meaning for both: leverage_figure falls back
    // to the plain leverage, and a risk_r of 0 switches off the partial and breakeven rules.
    if (!std::isfinite(p.effective_leverage) || !std::isfinite(p.risk_r))
        return std::string("planNotFinite");
    return std::nullopt;
}

Result<PlannedTrade> plan_in(PlanEnv& env, const TradeRequest& request,
                             const std::optional<std::string>& signal_id) {
    using R = Result<PlannedTrade>;
    auto& desk = env.desk;
    const auto config = desk.config_for(request.kind);
    const bool held = desk.holds_symbol(request.kind, trim_ws_copy(request.symbol));
    // Integer division floors the time to midnight UTC. A trip therefore blocks only while its
    // recorded day equals today and lapses by itself at the next midnight.
    const uint64_t day_start = wall_ms(env.clock) / 86'400'000 * 86'400'000;
    const bool tripped = desk.tripped_day() == day_start;
    auto screened = signal_id ? alert_refusal(config, tripped, request, held)
                              : refusal(config, tripped, request, held);
    if (!screened.ok()) return R::err(screened.error());
    const std::string symbol = *screened;

    const bool futures = request.kind != BotKind::Spot;
    // config is dereferenced from here on, which relies on the screens above refusing a request
    // without one.
    const auto listed = env.exchange.symbols(config->exchange_id, futures);
    // An empty list skips the check, so a missing listing does not block the trade.
    if (!listed.empty()) {
        bool found = false;
        for (const auto& s : listed) found = found || ascii_iequals(s, symbol);
        if (!found) return R::err("tradeSymbolNotListed");
    }
    const auto price = live_price(env.exchange, config->exchange_id, symbol, request.kind);
    if (!price || !positive(*price)) return R::err("priceUnavailable");
    // The same rates as fee_rate in pnl.cpp; changing one place alone would make the level check
    // and the P&L assume different costs.
    const double fee = request.kind == BotKind::Spot ? 0.002 : 0.001;
    if (auto r =
            level_refusal(request.direction, *price, request.take_profit, request.stop_loss, fee))
        return R::err(*r);
    if (request.notional_usdt && !positive(*request.notional_usdt)) return R::err("planNotFinite");

    const uint8_t lev = effective_leverage(*config, env.risk.limits());
    // The entry rules work on this per-trade configuration, while the result reports the capital
    // of the saved one.
    const BotConfig trade = trade_config(*config, request.notional_usdt, lev);
    const uint64_t now = wall_ms(env.clock);
    std::string id = signal_id ? *signal_id : new_id(now, env.random ? env.random() : 0);
    const Signal sig = synthetic_signal(request, symbol, now, std::move(id), *price);
    // Limited to 2 before the cast, so a larger desk value, say 7, is read as 2.
    const auto regime = static_cast<BtcRegime>(std::min<uint8_t>(desk.btc_regime(), 2));

    auto feeds = env.feeds();
    // The context holds references to trade and sig, so both must outlive the call below.
    EntryContext ctx{trade, sig, now, regime, true, held};
    auto outcome = prepare_entry_with(env, ctx, *feeds);
    if (auto* r = std::get_if<EntryRefusal>(&outcome)) return R::err(r->text());
    // The caller wants an answer now, so a plan that would wait is reported as a missing price.
    if (std::holds_alternative<PlanWait>(outcome)) return R::err("priceUnavailable");
    const auto& prepared = std::get<PreparedEntry>(outcome);
    const EntryPlan& plan = prepared.plan;

    model::OpenPosition p = new_position(trade, sig, plan.leverage, now, plan.tp, plan.fill);
    p.risk_pct = plan.risk_pct;
    p.notional_usdt = plan.notional_usdt;
    p.qty = plan.qty;
    p.effective_leverage = plan.effective_leverage;
    p.sizing_mode = trade.sizing;
    p.risk_capped = plan.risk_capped.value_or(false);
    p.fr_at_open = prepared.recorded.funding_rate;
    p.ld_at_open = prepared.recorded.depth_usd;
    p.manual = true;
    // 0 means no time limit: close_step_with skips the horizon exit for it.
    p.horizon_ms = 0;
    // Checked last, once every figure is filled in, so no position with an unusable number is
    // returned.
    if (auto r = unsound_plan(p)) return R::err(*r);
    return PlannedTrade{std::move(p), config->capital};
}

}  // namespace vorlo::bot::engine
