/*
 * Turns amounts, prices and exchange replies into values fit for an order, or into a refusal code.
 * Quantities are floored to the symbol's step and then held against its minimums and market cap,
 * while levels are recomputed from the actual fill and checked against the leverage. The functions
 * share no state, and replies that settle nothing map to a general or unknown verdict instead of a
 * guess.
 */
#include "bot/engine/live_rules.h"

#include <algorithm>
#include <cmath>

namespace vorlo::bot::engine {

double round8(double v) {
    return std::round(v * 100'000'000.0) / 100'000'000.0;
}

double floor_to_steps(double q, double step) {
    // The 1e-9 absorbs binary division error: 0.3 / 0.1 comes out just under 3 and would floor to
    // 2 steps. round8 then removes the noise of the multiplication.
    return round8(std::floor(q / step + 1e-9) * step);
}

double round_to_tick(double price, double tick) {
    if (!(tick > 0) || !(price > 0)) return 0;
    // A price under half a tick rounds to 0, which sendable_trigger then rejects.
    return round8(std::round(price / tick) * tick);
}

bool sendable_trigger(double trigger) {
    return trigger > 0 && std::isfinite(trigger);
}

Result<double> entry_qty(bool pilot, const SymbolRules& rules, double notional, double price) {
    const double step = rules.step_size;
    double amount = notional;
    if (pilot) {
        double m = rules.min_notional;
        if (price > 0 && std::isfinite(price) && step > 0 && std::isfinite(step)) {
            const double by_notional = rules.min_notional > 0 ? rules.min_notional / price : 0;
            const double v = std::max({rules.min_qty, by_notional, step});
            const double steps = std::ceil(v / step - 1e-9);
            // The smallest order that meets every minimum, in whole steps, priced and rounded up
            // to the cent. With step and min_qty 0.001, min_notional 5 and price 60000, one step
            // gives m = 60.
            m = std::ceil(steps * step * price * 100 - 1e-6) / 100;
        }
        // The 2% margin keeps the later flooring from falling under the minimum; m = 60 gives
        // 61.2. A pilot never spends more than the requested notional.
        amount = std::min(notional, std::max(m * 1.02, 50.0));
    }
    double q = amount / price;
    if (!(q > 0) || !(step > 0)) {
        q = 0;
    } else {
        q = floor_to_steps(q, step);
        if (q < rules.min_qty) q = 0;
    }
    if (rules.market_max_qty) {
        double cap = 0;
        if (step > 0 && *rules.market_max_qty > 0) {
            cap = floor_to_steps(*rules.market_max_qty, step);
            // A cap that is present but unusable becomes 0 and so refuses the order; an absent cap
            // leaves q alone.
            if (cap < rules.min_qty) cap = 0;
        }
        q = std::min(q, cap);
    }
    if (!(q > 0) || !std::isfinite(q) || q < rules.min_qty - 1e-12 ||
        q * price < rules.min_notional)
        return Err{amount < notional ? "livePilotBelowMinimum" : "liveQtyBelowMinimum"};
    return q;
}

Result<std::pair<double, double>> levels_after_fill(Direction d, const LevelPair& levels,
                                                    uint8_t leverage, double fill, double fee) {
    const double tp = levels.first.target_price(d, fill);
    const double stop = levels.second.stop_price(d, fill);
    if (auto r = level_refusal(d, fill, tp, stop, fee)) return Err{*r};
    const double dist = std::fabs(fill - stop) / fill;
    // At leverage 10 the limit is (0.1 - 0.025) * 0.9 = 0.0675, so a stop 6.75% or more from the
    // fill is refused. At 50 it is negative and any distance is refused.
    const double lim = (1 / std::max(1.0, static_cast<double>(leverage)) - 0.025) * 0.9;
    if (std::isnan(dist) || dist >= lim) return Err{"liveStopBeyondLiquidation"};
    // Nothing that is not a positive finite price goes on to an order.
    if (!(tp > 0) || !std::isfinite(tp) || !(stop > 0) || !std::isfinite(stop))
        return Err{"tradeLevelsInvalid"};
    return std::make_pair(tp, stop);
}

LookupVerdict unknown_entry_lookup(const exchange::ExResult<OrderState>& lookup) {
    // A failed lookup proves nothing about the order, so it stays Unknown and must not be read as
    // NotFilled.
    if (!lookup.ok()) return {};
    const OrderState& s = *lookup;
    if (s.filled) return {LookupKind::Filled, OrderFill{s.orderId, s.avgPrice, s.executedQty}};
    if (s.status == "CANCELED" || s.status == "REJECTED" || s.status == "EXPIRED")
        return {LookupKind::NotFilled, {}};
    return {};
}

std::string setup_failure_skip(const BinanceKeyCheckError& e) {
    if (e.kind == BinanceKeyCheckError::Kind::Rejected) {
        switch (e.code) {
            case -1121:
            case -1122:
            case -4140:
            case -4141:
                return "liveSymbolNotTrading";
            case -2027:
            case -4028:
            case -4161:
                return "liveLeverageRejected";
            case -4047:
            case -4048:
                return "liveMarginTypeRejected";
            default:
                break;
        }
    }
    return "liveExchangeCheckFailed";
}

}  // namespace vorlo::bot::engine
