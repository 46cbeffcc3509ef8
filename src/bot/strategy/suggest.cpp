#include "bot/strategy/suggest.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlo::bot::strategy::suggest {

namespace {

constexpr size_t kPeriod = 14;
constexpr size_t kWindowBars = 336;
constexpr uint64_t kDayMs = 86'400'000;

std::vector<model::Bar> daily(std::span<const model::Bar> bars) {
    std::vector<model::Bar> out;
    for (const auto& b : bars) {
        const uint64_t day = b.open_ms / kDayMs * kDayMs;
        if (!out.empty() && out.back().open_ms == day) {
            auto& d = out.back();
            d.high = std::max(d.high, b.high);
            d.low = std::min(d.low, b.low);
            d.close = b.close;
            d.close_ms = b.close_ms;
            continue;
        }
        model::Bar d = b;
        d.open_ms = day;
        out.push_back(d);
    }
    return out;
}

double ceil_tenth(double x) {
    return std::ceil(10 * x) / 10;
}

}  // namespace

void to_json(Json& j, const GridSuggestion& v) {
    j = Json::object();
    j["price"] = v.price;
    j["lowerPct"] = v.lower_pct;
    j["upperPct"] = v.upper_pct;
    j["nGrids"] = v.n_grids;
    j["stepPct"] = v.step_pct;
    j["netPerGridPct"] = v.net_per_grid_pct;
    j["atrHourPct"] = v.atr_hour_pct;
    j["atrDayPct"] = v.atr_day_pct;
    j["windowLow"] = v.window_low;
    j["windowHigh"] = v.window_high;
}

std::optional<double> atr(std::span<const model::Bar> b) {
    if (b.size() < kPeriod + 1) return std::nullopt;
    auto tr = [&](size_t i) {
        const double pc = b[i - 1].close;
        return std::max(
            {b[i].high - b[i].low, std::fabs(b[i].high - pc), std::fabs(b[i].low - pc)});
    };
    double a = 0;
    for (size_t i = 1; i <= kPeriod; ++i) a += tr(i);
    a /= double(kPeriod);
    for (size_t i = kPeriod + 1; i < b.size(); ++i) a = (13 * a + tr(i)) / 14;
    if (!std::isfinite(a)) return std::nullopt;
    return a;
}

std::optional<GridSuggestion> suggest_grid(std::span<const model::Bar> bars,
                                           const costs::CostModel& costs) {
    if (bars.empty()) return std::nullopt;
    const double price = bars.back().close;
    if (!std::isfinite(price) || !(price > 0)) return std::nullopt;
    const auto days = daily(bars);
    const auto atr_day = atr(days);
    const auto atr_hour = atr(bars);
    if (!atr_day || !atr_hour) return std::nullopt;

    const auto window = bars.last(std::min(bars.size(), kWindowBars));
    double low = window.front().low, high = window.front().high;
    for (const auto& b : window) {
        low = std::min(low, b.low);
        high = std::max(high, b.high);
    }
    if (!(low > 0) || high < low) return std::nullopt;

    const double down_pct = (price - low) / price * 100;
    const double up_pct = (high - price) / price * 100;
    const double atr_hour_pct = *atr_hour / price * 100;
    const double atr_day_pct = *atr_day / price * 100;

    const double fee_pct = 200 * costs.maker;
    const double cost_pct = 100 * (costs.slippage + 2 * costs.maker) + fee_pct;
    const double min_step_pct = 1.25 * cost_pct;

    const double lower_pct =
        std::min(50.0, std::max(0.5, ceil_tenth(std::max(down_pct, 1.5 * atr_day_pct))));
    const double upper_pct =
        std::min(100.0, std::max(0.5, ceil_tenth(std::max(up_pct, 1.5 * atr_day_pct))));
    const double target_step_pct = std::max(atr_hour_pct, min_step_pct);

    const double span = std::log((1 + upper_pct / 100) / (1 - lower_pct / 100));
    const double raw = std::floor(span / std::log(1 + target_step_pct / 100));
    const uint64_t count = raw >= 65535 ? 65535 : raw > 0 ? uint64_t(raw) : 0;
    uint64_t n = 2;
    if (count >= 3) {
        n = std::min<uint64_t>(count, 100);
        while (n > 2 && (std::exp(span / double(n)) - 1) * 100 < min_step_pct) --n;
    }
    const double step_pct = (std::exp(span / double(n)) - 1) * 100;
    if (cost_pct > step_pct) return std::nullopt;

    GridSuggestion s;
    s.price = price;
    s.lower_pct = lower_pct;
    s.upper_pct = upper_pct;
    s.n_grids = uint16_t(n);
    s.step_pct = step_pct;
    s.net_per_grid_pct = step_pct - fee_pct;
    s.atr_hour_pct = atr_hour_pct;
    s.atr_day_pct = atr_day_pct;
    s.window_low = low;
    s.window_high = high;
    return s;
}

}  // namespace vorlo::bot::strategy::suggest
