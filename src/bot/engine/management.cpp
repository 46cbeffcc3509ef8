/*
 * Judges one open position against one observed price and returns the exit it reaches, if any. The
 * checks run in a fixed order: liquidation, stop, partial take, target, breakeven arming, horizon,
 * loss cap; the first exit found ends the step. Partial and breakeven progress is written into the
 * position itself, so later calls depend on the caller keeping it.
 */
#include "bot/engine/management.h"

#include <algorithm>
#include <cmath>

namespace vorlo::bot::engine {

namespace {

bool is_long(const OpenPosition& p) {
    return p.direction == signal::Direction::Long;
}

double stop_fill(const OpenPosition& p, double level, double price, FillRule rule) {
    switch (rule) {
        case FillRule::Gapped:
            // The worse price for the holder: a long with its stop at 95 and a price of 93 fills
            // at 93.
            return is_long(p) ? std::min(level, price) : std::max(level, price);
        case FillRule::AtLevel:
            return level;
        case FillRule::AtPrice:
            return price;
    }
    return level;
}

double level_fill(double level, double price, FillRule rule) {
    return rule == FillRule::AtPrice ? price : level;
}

bool reached_above(const OpenPosition& p, double price, double level) {
    return is_long(p) ? price >= level : price <= level;
}

}  // namespace

std::optional<double> liquidation_price(const OpenPosition& p) {
    if (p.live || p.bot_kind == model::BotKind::Spot || !(p.entry > 0)) return std::nullopt;
    const double l = whole_leverage(p);
    // For an entry of 100 at 10x this gives about 92.31 for a long and 107.32 for a short. A long
    // at 1x gives 0, which counts as having no liquidation price.
    const double d = is_long(p) ? p.entry * (1 - 1 / l) / 0.975 : p.entry * (1 + 1 / l) / 1.025;
    if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
    return d;
}

CloseStep close_step_with(OpenPosition& p, double price, uint64_t now_ms,
                          std::optional<double> loss_cap_pct, FillRule rule) {
    CloseStep out;
    // A price that is not a positive finite number is no price at all: it
    // must never close a position or book a trade the store cannot keep.
    if (!(price > 0) || !std::isfinite(price)) return out;
    const bool lng = is_long(p);
    const double stop = stop_level(p);

    if (auto d = liquidation_price(p)) {
        // Liquidation wins only when the stop lies at or beyond it. A nearer stop is taken by the
        // next check, even if the price has jumped past both.
        const bool hit = lng ? (price <= *d && stop <= *d) : (price >= *d && stop >= *d);
        if (hit) {
            out.exit = {{"liquidation", *d}};
            return out;
        }
    }

    if (lng ? price <= stop : price >= stop) {
        out.exit = {{p.breakeven_armed ? "breakeven" : "sl", stop_fill(p, stop, price, rule)}};
        return out;
    }

    const bool with_plan = p.plan.has_value() && p.risk_r > 0;
    if (with_plan) {
        const auto& plan = *p.plan;
        const double ref = reference_entry(p);
        const double s = sign_of(p);
        // The partial must lie nearer than the target, and partial_price doubles as the mark that
        // it was taken, so it happens once. With ref 100, risk_r 5 and partial_at_r 1, a long
        // takes it at 105.
        if (plan.partial_at_r && plan.partial_fraction && *plan.partial_at_r > 0 &&
            *plan.partial_fraction > 0 && std::fabs(p.tp - ref) > *plan.partial_at_r * p.risk_r &&
            !p.partial_price) {
            const double a = ref + s * *plan.partial_at_r * p.risk_r;
            if (reached_above(p, price, a)) {
                p.partial_fraction = std::min(*plan.partial_fraction, 1.0);
                p.partial_price = level_fill(a, price, rule);
                out.changed = true;
            }
        }
    }

    // The target is tested after the partial, so one price can do both: exit is set and changed is
    // true.
    if (reached_above(p, price, p.tp)) {
        out.exit = {{"tp", level_fill(p.tp, price, rule)}};
        return out;
    }

    if (with_plan) {
        const auto& plan = *p.plan;
        if (plan.breakeven_at_r && *plan.breakeven_at_r > 0 && !p.breakeven_armed) {
            const double b = reference_entry(p) + sign_of(p) * *plan.breakeven_at_r * p.risk_r;
            if (reached_above(p, price, b)) {
                // Arming moves stop_level to the entry, but the stop was already tested above, so
                // the new stop first counts on the next call.
                p.breakeven_armed = true;
                out.changed = true;
            }
        }
    }

    if (p.horizon_ms != 0 && now_ms >= p.horizon_ms) {
        out.exit = {{"horizon", price}};
        return out;
    }

    if (loss_cap_pct && breaches_cap(p, price, *loss_cap_pct)) {
        out.exit = {{"max_loss", price}};
        return out;
    }
    return out;
}

}  // namespace vorlo::bot::engine
