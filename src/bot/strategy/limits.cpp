/*
 * Works out the smallest order value in quote that meets a symbol's quantity and notional
 * minimums, falling back to 5.
 */
#include "bot/strategy/limits.h"

#include <cmath>

namespace vorlo::bot::strategy::limits {

double order_floor(const std::optional<model::LotRules>& rules, double price) {
    auto usable = [](double x) { return std::isfinite(x) && x > 0; };
    if (!rules || !usable(price) || !usable(rules->qty_step)) return 5;
    const double step = rules->qty_step;
    double qn = rules->min_notional > 0 ? rules->min_notional / price : 0;
    double q = step;
    for (double x : {rules->min_qty, qn})
        if (!std::isnan(x) && x > q) q = x;
    // The 1e-9 keeps a quotient like 3.0000000001 from costing a fourth step.
    q = std::ceil(q / step - 1e-9) * step;
    double v = std::ceil(price * q * 100 - 1e-6) / 100;
    if (std::isnan(v) || v < 5) return 5;
    return v;
}

}  // namespace vorlo::bot::strategy::limits
