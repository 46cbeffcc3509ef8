#include "bot/engine/entry_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::bot::engine {

using model::BotKind;
using signal::Direction;

namespace {

bool usable(double x) {
    return x > 0 && std::isfinite(x);
}

// maxNum: a NaN operand loses.
double larger(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

bool in_list_ci(const std::vector<std::string>& list, std::string_view v) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& e) { return ascii_iequals(e, v); });
}

}  // namespace

std::string fixed(double v, int decimals) {
    return fixed_text(v, decimals);
}

uint8_t effective_leverage(const BotConfig& config, const EntryLimits& limits) {
    if (config.kind == BotKind::Spot) return 1;
    const uint8_t hi = std::max<uint8_t>(limits.max_leverage, 1);
    return std::clamp<uint8_t>(std::max<uint8_t>(config.leverage, 1), 1, hi);
}

std::optional<EntryRefusal> passes_filters(const BotConfig& c, const Signal& s) {
    if (c.kind == BotKind::Spot && s.direction == Direction::Short) return refuse("spotLongOnly");
    if (c.min_confidence && *c.min_confidence > s.confidence)
        return refuse("belowConfidence", fixed(s.confidence * 100, 0));
    if (c.direction) {
        const std::string d = ascii_lower(*c.direction);
        const bool pass = d == "all" || (d == "long" ? s.direction == Direction::Long
                                                     : s.direction == Direction::Short);
        if (!pass) return refuse("directionFiltered");
    }
    if (!c.symbols.empty() && !in_list_ci(c.symbols, s.symbol)) return refuse("symbolFiltered");
    if (!c.combos.empty()) {
        const bool has = s.combo && !s.combo->empty();
        if (!has || !in_list_ci(c.combos, *s.combo))
            return refuse("comboFiltered", has ? *s.combo : std::string("none"));
    }
    if (!c.engines.empty()) {
        const std::string engine = signal::engine_of(s);
        const bool any = engine != "none" || std::any_of(s.confluence.begin(), s.confluence.end(),
                                                         [](const signal::ConfluenceItem& i) {
                                                             return i.score > 0 || i.weight > 0;
                                                         });
        if (!any || !in_list_ci(c.engines, engine))
            return refuse("engineFiltered", any ? engine : std::string("none"));
    }
    return std::nullopt;
}

std::optional<EntryRefusal> pre_price_gate_in(const GateContext& ctx, bool immediate) {
    const Signal& s = ctx.signal;
    const BotConfig& c = ctx.config;
    const auto expires = signal::time::parse_rfc3339_ms(s.expires_at);
    if (!expires || static_cast<uint64_t>(*expires) <= ctx.now_ms) return refuse("expired");
    if (!immediate && c.max_signal_age_min != 0) {
        if (auto created = signal::time::parse_rfc3339_ms(s.created_at)) {
            const uint64_t c_ms = static_cast<uint64_t>(*created);
            const uint64_t age_min = (ctx.now_ms > c_ms ? ctx.now_ms - c_ms : 0) / 60'000;
            if (age_min > c.max_signal_age_min)
                return refuse("tooOld", std::to_string(age_min) + " min");
        }
    }
    if (ctx.invalidated) return refuse("invalidated");
    if (ctx.vetoed_by_regime) return refuse("vetoedByRegime");

    switch (c.kind) {
        case BotKind::Futures:
        case BotKind::TradingView:
        case BotKind::Pine:
            if (!ctx.exchange_has_futures) return refuse("spotOnlyExchange");
            if (!immediate)
                if (auto r = passes_filters(c, s)) return r;
            break;
        case BotKind::Spot:
            if (!immediate) {
                if (auto r = passes_filters(c, s)) return r;
            } else if (s.direction == Direction::Short) {
                return refuse("spotLongOnly");
            }
            break;
        case BotKind::Pump:
            if (!ctx.pump_enabled) return refuse("pumpDisabled");
            if (!immediate && !signal::shows_pump_pattern(s)) return refuse("notPumpSignal");
            if (!ctx.exchange_has_futures) return refuse("spotOnlyExchange");
            if (!immediate)
                if (auto r = passes_filters(c, s)) return r;
            break;
    }

    if (s.take_profits.empty() || !usable(s.entry) || !usable(s.stop_loss) ||
        !usable(s.take_profits[0]))
        return refuse("incoherentGeometry");
    const double tp1 = s.take_profits[0];
    const bool coherent = s.direction == Direction::Long ? (tp1 > s.entry && s.entry > s.stop_loss)
                                                         : (s.stop_loss > s.entry && s.entry > tp1);
    if (!coherent) return refuse("incoherentGeometry");

    if (ctx.btc_regime == BtcRegime::Unknown) return refuse("btcGuardUnknown");
    if (ctx.btc_regime == BtcRegime::Break && s.direction == Direction::Long)
        return refuse("btcBreakGuard");
    if (ctx.market_held) return refuse("marketHeld");
    return std::nullopt;
}

FillDecision fill_decision(const Signal& s, uint64_t now_ms, double price) {
    const bool lng = s.direction == Direction::Long;
    const bool touched = lng ? price <= s.entry : price >= s.entry;
    bool in_band = false;
    if (!s.take_profits.empty() && usable(price)) {
        const double tp1 = s.take_profits[0];
        in_band = lng ? (price <= 1.005 * s.entry && price < tp1 && price > s.stop_loss)
                      : (price >= 0.995 * s.entry && price > tp1 && price < s.stop_loss);
    }
    bool fresh = false;
    if (auto created = signal::time::parse_rfc3339_ms(s.created_at)) {
        const uint64_t c = static_cast<uint64_t>(*created);
        const uint64_t limit = c > UINT64_MAX - 300'000 ? UINT64_MAX : c + 300'000;
        fresh = now_ms <= limit;
    }
    if (fresh) {
        if (!touched && !in_band) return FillDecision::Wait;
        return in_band ? FillDecision::Fill : FillDecision::Crossed;
    }
    if (!touched) return FillDecision::Wait;
    return in_band ? FillDecision::Fill : FillDecision::Crossed;
}

PlanOutcome plan_entry_in(const BotConfig& c, const Signal& s, std::optional<double> price,
                          uint64_t now_ms, uint8_t leverage, bool immediate) {
    const bool lng = s.direction == Direction::Long;
    double fill = 0;
    const model::TakeProfitTarget target = c.take_profit_for(s.symbol);
    TpResolution tp;
    if (immediate) {
        if (!price || !usable(*price)) return refuse("priceUnavailable");
        if (lng ? s.stop_loss >= *price : *price >= s.stop_loss) return refuse("stopPassed");
        fill = *price;
        auto r = resolve_tp(s, target, fill);
        if (!r) {
            if (r.error().code == "tpNotBeyondFill")
                return refuse("targetPassedBeforeEntry", r.error().detail);
            return r.error();
        }
        tp = *r;
    } else {
        if (!price || !(*price > 0)) return refuse("priceUnavailable");
        switch (fill_decision(s, now_ms, *price)) {
            case FillDecision::Wait:
                return PlanWait{};
            case FillDecision::Crossed:
                return refuse("fillCrossedLevel");
            case FillDecision::Fill:
                break;
        }
        fill = *price;
        auto r = resolve_tp(s, target, fill);
        if (!r) return r.error();
        tp = *r;
    }

    EntryPlan plan;
    plan.tp_target = target;
    plan.tp = tp;
    plan.fill = fill;
    plan.leverage = leverage;
    const double capital = c.capital;
    const double l = leverage;
    if (c.sizing == model::SizingMode::Fixed) {
        plan.notional_usdt = capital * l;
        plan.qty = fill > 0 ? plan.notional_usdt / fill : 0;
        plan.effective_leverage = l;
    } else {
        const double d = std::fabs(fill - s.stop_loss) / fill;
        if (!usable(fill) || !usable(d)) return refuse("sizingInvalidStop");
        const double r = std::clamp(c.risk_per_trade_pct, 0.1, 5.0);
        const double risk_notional = capital * r / 100 / (d + 0.0012);
        const double cap = capital * l;
        plan.notional_usdt = std::min(risk_notional, cap);
        plan.risk_capped = risk_notional > cap;
        plan.effective_leverage = capital > 0 ? plan.notional_usdt / capital : 0;
        plan.qty = plan.notional_usdt / fill;
        plan.risk_pct = r;
    }
    // Nothing that is not a finite number may reach an order or a record.
    if (!std::isfinite(plan.notional_usdt) || !std::isfinite(plan.qty) ||
        !std::isfinite(plan.effective_leverage))
        return refuse("tradeSizeInvalid");

    if (c.kind != BotKind::Spot) {
        const double m = std::max(1.0, l);
        double lev = m;
        if (plan.notional_usdt > 0 && capital > 0)
            lev = std::clamp(std::min(std::ceil(plan.notional_usdt / capital), m), 1.0, 255.0);
        const double d = std::fabs(fill - s.stop_loss) / fill;
        if (std::isnan(d) || d >= (1 / lev - 0.025) * 0.9)
            return refuse("liveStopBeyondLiquidation");
    }
    return plan;
}

std::optional<EntryRefusal> exchange_minimum_gate(const EntryPlan& plan) {
    if (!(plan.notional_usdt >= 5.0))
        return refuse("belowExchangeMinimum", fixed(plan.notional_usdt, 2));
    return std::nullopt;
}

std::optional<double> min_order_usdt(double price, double step, double min_qty,
                                     double min_notional) {
    if (!usable(price) || !usable(step)) return std::nullopt;
    const double by_notional = min_notional > 0 ? min_notional / price : 0;
    const double q = larger(larger(min_qty, by_notional), step);
    const double k = std::ceil(q / step - 1e-9);
    return std::ceil(k * step * price * 100 - 1e-6) / 100;
}

std::optional<std::string> below_minimum(std::string_view code, std::string_view symbol,
                                         double price, double step, double min_qty,
                                         double min_notional, double size, double max_size) {
    auto min = min_order_usdt(price, step, min_qty, min_notional);
    if (!min || !(*min > size + 1e-9)) return std::nullopt;
    return err_code(code, symbol, fixed(*min, 2), fixed(size, 2), fixed(max_size, 2));
}

model::OpenPosition new_position(const BotConfig& c, const Signal& s, uint8_t leverage,
                                 uint64_t now_ms, const TpResolution& tp, double fill) {
    model::OpenPosition p;
    p.signal_id = s.id;
    p.bot_kind = c.kind;
    p.exchange_id = c.exchange_id;
    p.symbol = s.symbol;
    p.timeframe = s.timeframe;
    p.direction = s.direction;
    p.entry = fill;
    p.tp = tp.price;
    p.sl = s.stop_loss;
    p.signal_entry = s.entry;
    p.risk_r = std::fabs(s.entry - s.stop_loss);
    p.plan = s.plan;
    const auto expires = signal::time::parse_rfc3339_ms(s.expires_at);
    p.horizon_ms = expires ? static_cast<uint64_t>(*expires) + 259'200'000 : 0;
    p.leverage = leverage;
    p.capital = c.capital;
    p.opened_at = now_ms;
    p.sizing_mode = c.sizing;
    p.tp_target = tp.label;
    p.tp_fallback_from = tp.fallback_from;
    return p;
}

}  // namespace vorlo::bot::engine
