/*
 * Computes the prices and sizes of a DCA ladder and the price levels of a grid, as pure functions
 * of their arguments. The ladder builder takes order sizes from one helper and price distances
 * from another, then walks the rungs in order while keeping running totals.
 */
#include "bot/strategy/order_layout.h"

#include <algorithm>
#include <cmath>

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::dca {

using model::opt_json;

void to_json(Json& j, const LadderRung& v) {
    j = Json::object();
    j["index"] = v.index;
    j["deviationPct"] = v.deviation_pct;
    j["price"] = v.price;
    j["notional"] = v.notional;
    j["qty"] = v.qty;
    j["cumNotional"] = v.cum_notional;
    j["cumQty"] = v.cum_qty;
    j["avgEntry"] = v.avg_entry;
    j["tpPrice"] = v.tp_price;
    j["liqPrice"] = opt_json(v.liq_price);
}

// Distances from the entry in percent, each including the steps before it: step 1 with scale 2 and
// three orders gives 1, 3, 7.
std::vector<double> deviations(const model::DcaParams& p) {
    std::vector<double> dev;
    dev.reserve(p.max_so);
    double sum = 0;
    for (int k = 0; k < p.max_so; ++k) {
        sum += p.so_step_pct * std::pow(p.step_scale, k);
        dev.push_back(sum);
    }
    return dev;
}

Notionals ladder_notionals(const model::DcaParams& p, double budget, double leverage,
                           double factor) {
    Notionals out;
    double unit = 0;
    if (p.base_order) {
        out.base = *p.base_order * factor;
        unit = p.safety_order.value_or(0) * factor;
    } else {
        // Weight form: the unit is chosen so that all orders add up to budget times leverage.
        // Budget 100, leverage 2, weights 1, volume scale 2 and three safety orders give 200 / (7
        // + 1) = 25, hence 25 and then 25, 50, 100. `factor` plays no part here.
        double bw = p.base_weight.value_or(1), sw = p.safety_weight.value_or(1);
        double sum = 0;
        for (int k = 0; k < p.max_so; ++k) sum += std::pow(p.volume_scale, k);
        double u = budget * leverage / (sum * sw + bw);
        out.base = bw * u;
        unit = sw * u;
    }
    out.safety.reserve(p.max_so);
    for (int i = 0; i < p.max_so; ++i) out.safety.push_back(unit * std::pow(p.volume_scale, i));
    return out;
}

std::vector<LadderRung> build_ladder(const model::DcaParams& p, double entry, double s,
                                     double budget, double leverage, double slippage, double mmr) {
    Notionals nots = ladder_notionals(p, budget, leverage, 1);
    std::vector<double> dev = deviations(p);
    std::vector<LadderRung> rungs;
    rungs.reserve(dev.size() + 1);
    double cum_n = 0, cum_q = 0;
    // Must be called in rung order, because the totals, average, target and liquidation price
    // describe the position after this rung has filled.
    auto add = [&](uint8_t index, double dev_pct, double price, double notional) {
        LadderRung r;
        r.index = index;
        r.deviation_pct = dev_pct;
        r.price = price;
        r.notional = notional;
        r.qty = notional / price;
        cum_n += notional;
        cum_q += r.qty;
        r.cum_notional = cum_n;
        r.cum_qty = cum_q;
        r.avg_entry = cum_n / cum_q;
        r.tp_price = r.avg_entry * (1 + s * p.tp_pct / 100);
        if (cum_q > 0) {
            // The price where margin plus profit equals the maintenance margin. With s 1, notional
            // 1000, quantity 10, leverage 10 and mmr 0.005 it is 900 / 9.95, about 90.45. At
            // leverage 1 it comes to 0 and stays absent.
            double l = (cum_n - s * cum_n / leverage) / ((1 - s * mmr) * cum_q);
            if (l > 1e-12) r.liq_price = l;
        }
        rungs.push_back(r);
    };
    // Slippage is a fraction, unlike the percent deviations, and moves only the base price; safety
    // prices are measured from the plain entry.
    add(0, 0, entry * (1 + s * slippage), nots.base);
    size_t count = std::min<size_t>(p.max_so, dev.size());
    for (size_t i = 1; i <= count; ++i)
        add(static_cast<uint8_t>(i), dev[i - 1], entry * (1 - s * dev[i - 1] / 100),
            nots.safety[i - 1]);
    return rungs;
}

}  // namespace vorlo::bot::strategy::dca

namespace vorlo::bot::strategy::grid {

std::vector<double> levels(double lower, double upper, uint64_t n, model::Spacing spacing) {
    std::vector<double> out;
    out.reserve(n + 1);
    if (spacing == model::Spacing::Geom) {
        // Constant ratio between neighbours: 100 to 400 with n 2 gives ratio 2 and levels 100,
        // 200, 400.
        const double r = std::pow(upper / lower, 1.0 / static_cast<double>(n));
        for (uint64_t k = 0; k <= n; ++k)
            out.push_back(std::pow(r, static_cast<double>(k)) * lower);
    } else {
        // Each level is computed from k instead of the previous level, so rounding errors do not
        // build up.
        const double d = (upper - lower) / static_cast<double>(n);
        for (uint64_t k = 0; k <= n; ++k) out.push_back(static_cast<double>(k) * d + lower);
    }
    return out;
}

}  // namespace vorlo::bot::strategy::grid
