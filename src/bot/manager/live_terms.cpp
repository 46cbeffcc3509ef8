/*
 * Computes the amounts a user confirms before live trading and compares them later. signal_terms()
 * and strategy_terms() build the terms with amounts rounded to cents; confirmed() checks the typed
 * margin against them, and same_terms() checks a fresh computation against the armed copy.
 */
#include "bot/manager/live_terms.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace vorlo::bot {

namespace {

std::string two_decimals(double v) {
    return fixed_text(v, 2);
}

// The amount follows the bar, so 500 gives "liveTermsChanged|500.00".
std::string changed(double margin) {
    return "liveTermsChanged|" + two_decimals(margin);
}

// The smaller of the two, or the one that is a number.
double min_of_numbers(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

}  // namespace

void to_json(Json& j, const LiveTerms& v) {
    j = Json::object();
    j["venue"] = v.venue;
    j["marginAtRiskUsdt"] = v.margin_at_risk_usdt;
    j["maxNotionalUsdt"] = v.max_notional_usdt;
    j["maxPositionMarginUsdt"] = v.max_position_margin_usdt;
    j["leverage"] = v.leverage;
    j["positions"] = v.positions;
    j["pilotCount"] = v.pilot_count;
    j["pilotNotionalUsdt"] = v.pilot_notional_usdt;
}

double round_cents(double v) {
    // For example 0.125 becomes 12.5, rounds to 13 and returns 0.13.
    return std::round(v * 100.0) / 100.0;
}

LiveTerms signal_terms(const model::BotConfig& c, uint8_t risk_max_leverage) {
    using model::BotKind;
    // The upper bound must be at least 1, since std::clamp is undefined when it lies below the
    // lower one.
    const uint8_t max_lev = std::max<uint8_t>(risk_max_leverage, 1);
    const uint8_t lev = c.kind == BotKind::Spot ? 1 : std::clamp<uint8_t>(c.leverage, 1, max_lev);
    const double l = lev;
    double margin = 0;
    double notional = 0;
    if (c.kind == BotKind::Pine && c.pine) {
        margin = c.pine->budget_usdt;
        // With a budget of 100, leverage 5 and a largest size of 300, the notional is min(300,
        // 500) = 300 and the position margin 300 / 5 = 60. A largest size that is NaN leaves the
        // budget limit in force.
        notional = min_of_numbers(c.pine->max_size_usdt, c.pine->budget_usdt * l);
    } else if (c.kind == BotKind::TradingView && c.tv) {
        margin = c.tv->budget_usdt;
        notional = min_of_numbers(c.tv->max_size_usdt, c.tv->budget_usdt * l);
    } else {
        // Also taken by a Pine or TradingView bot without its own part. Five positions of 100 at
        // leverage 3 put 500 at risk, with a notional of 300 each.
        margin = c.max_positions * c.capital;
        notional = l * c.capital;
    }
    return LiveTerms{.venue = c.exchange_id,
                     .margin_at_risk_usdt = round_cents(margin),
                     .max_notional_usdt = round_cents(notional),
                     .max_position_margin_usdt = round_cents(notional / l),
                     .leverage = lev,
                     .positions = c.max_positions,
                     .pilot_count = kPilotCount,
                     .pilot_notional_usdt = kSignalPilotNotionalUsdt};
}

LiveTerms strategy_terms(double budget, uint8_t leverage, std::string venue) {
    // Leverage 0 would otherwise turn the notional into 0.
    const uint8_t lev = leverage == 0 ? 1 : leverage;
    return LiveTerms{.venue = std::move(venue),
                     .margin_at_risk_usdt = round_cents(budget),
                     .max_notional_usdt = round_cents(lev * budget),
                     .max_position_margin_usdt = round_cents(budget),
                     .leverage = lev,
                     .positions = 1,
                     .pilot_count = kPilotCount,
                     .pilot_notional_usdt = kStrategyPilotNotionalUsdt};
}

Status confirmed(const LiveTerms& terms, std::optional<double> typed) {
    if (!typed) return Err{"liveTermsRequired"};
    if (std::isfinite(*typed) && std::fabs(*typed - terms.margin_at_risk_usdt) < 0.005) return {};
    return Err{changed(terms.margin_at_risk_usdt)};
}

Status same_terms(const std::optional<LiveTerms>& armed, const LiveTerms& current) {
    if (!armed) return Err{"liveArmRequired"};
    if (*armed == current) return {};
    // The text carries only the margin, even when another field, such as the leverage, is what
    // differs.
    return Err{changed(current.margin_at_risk_usdt)};
}

}  // namespace vorlo::bot
