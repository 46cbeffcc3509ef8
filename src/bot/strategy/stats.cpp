/*
 * Condenses bots and their closed cycles into one set of figures and writes that set as JSON.
 * compute sums the budgets first, since several percentages divide by that total, then goes over
 * the cycles for returns and over the bots for capital time, drawdown and utilisation. An average
 * with nothing to average stays empty and to_json writes it as null, while the plain numbers stay
 * 0.
 */
#include "bot/strategy/stats.h"

#include <algorithm>
#include <cmath>

namespace vorlo::bot::strategy::stats {

namespace {

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

void to_json(Json& j, const StrategyStats& v) {
    j = Json::object();
    j["bots"] = v.bots;
    j["cycles"] = v.cycles;
    j["winRate"] = opt(v.win_rate);
    j["meanCycleReturnPct"] = opt(v.mean_cycle_return_pct);
    j["medianCycleReturnPct"] = opt(v.median_cycle_return_pct);
    j["returnPerDayOfCapitalPct"] = opt(v.return_per_day_of_capital_pct);
    j["totalPnlQuote"] = v.total_pnl_quote;
    j["totalPnlPct"] = v.total_pnl_pct;
    j["maxDrawdownPct"] = v.max_drawdown_pct;
    Json exits = Json::object();
    for (const auto& [k, n] : v.exits) exits[k] = n;
    j["exits"] = std::move(exits);
    j["feesPctOfBudget"] = v.fees_pct_of_budget;
    j["fundingPctOfBudget"] = v.funding_pct_of_budget;
    j["safetyOrdersFilledMean"] = opt(v.safety_orders_filled_mean);
    j["gridClosingFillsPerCycle"] = opt(v.grid_closing_fills_per_cycle);
    j["utilisationInPosition"] = v.utilisation_in_position;
    j["utilisationCommitted"] = v.utilisation_committed;
}

StrategyStats compute(const std::vector<model::StrategyBot>& bots,
                      const std::vector<ClosedCycle>& cycles) {
    StrategyStats s;
    s.bots = static_cast<uint32_t>(bots.size());
    s.cycles = static_cast<uint32_t>(cycles.size());
    double budget = 0;
    for (const auto& b : bots) budget += b.config.budget;
    if (!cycles.empty()) {
        std::vector<double> returns;
        double wins = 0, fees = 0, funding = 0;
        for (const auto& c : cycles) {
            // Percent per cycle: 5 net on 200 of capital gives 2.5. The mean and median weigh
            // cycles equally, whatever their capital.
            returns.push_back(c.net_quote / c.capital_quote * 100);
            if (c.net_quote > 0) wins += 1;
            s.total_pnl_quote += c.net_quote;
            fees += c.fees_quote;
            funding += c.funding_quote;
        }
        const double n = static_cast<double>(cycles.size());
        // A fraction, not a percentage: 3 wins in 4 cycles give 0.75. A cycle that nets exactly 0
        // is not a win.
        s.win_rate = wins / n;
        double sum = 0;
        for (double r : returns) sum += r;
        s.mean_cycle_return_pct = sum / n;
        // std::strong_order ranks NaN as well; with a plain < a NaN return would break the
        // ordering std::sort requires.
        std::sort(returns.begin(), returns.end(),
                  [](double a, double b) { return std::strong_order(a, b) < 0; });
        const size_t m = returns.size() / 2;
        s.median_cycle_return_pct =
            returns.size() % 2 ? returns[m] : (returns[m - 1] + returns[m]) / 2;
        if (budget > 0) {
            s.total_pnl_pct = s.total_pnl_quote / budget * 100;
            s.fees_pct_of_budget = fees / budget * 100;
            s.funding_pct_of_budget = funding / budget * 100;
        }
    }
    double capital_days = 0;
    // 1440 bars count as one day, so a budget of 100 over 2880 bars is 200 capital days, and a
    // profit of 4 then gives 2 % a day.
    for (const auto& b : bots) capital_days += b.config.budget * b.util.bars / 1440;
    if (!cycles.empty() && capital_days > 0)
        s.return_per_day_of_capital_pct = s.total_pnl_quote / capital_days * 100;
    for (const auto& b : bots) {
        // The maximum starts at 0 and std::min only lowers it, so a fall has to arrive as a
        // negative amount. 0 / 0 for a bot without a budget is NaN and is skipped.
        const double dd = b.max_dd_quote / b.config.budget * 100;
        if (!std::isnan(dd)) s.max_drawdown_pct = std::min(s.max_drawdown_pct, dd);
    }
    double so_sum = 0, so_n = 0, gc_sum = 0, gc_n = 0;
    for (const auto& c : cycles) {
        s.exits[c.exit] += 1;
        if (c.so_filled) {
            so_sum += *c.so_filled;
            so_n += 1;
        }
        if (c.grid_closing_fills) {
            gc_sum += *c.grid_closing_fills;
            gc_n += 1;
        }
    }
    if (so_n > 0) s.safety_orders_filled_mean = so_sum / so_n;
    if (gc_n > 0) s.grid_closing_fills_per_cycle = gc_sum / gc_n;
    double in_pos = 0, committed = 0, counted = 0;
    for (const auto& b : bots) {
        if (!(b.util.bars > 0)) continue;
        counted += 1;
        // The bot is already in counted, so it lowers both means as if it had used nothing.
        if (!(b.config.budget > 0)) continue;
        in_pos += b.util.margin_bars / (b.util.bars * b.config.budget);
        committed += b.util.commit_bars / (b.util.bars * b.config.budget);
    }
    if (counted > 0) {
        s.utilisation_in_position = in_pos / counted;
        s.utilisation_committed = committed / counted;
    }
    return s;
}

}  // namespace vorlo::bot::strategy::stats
