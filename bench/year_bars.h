#pragma once
// One year of one-minute bars (525,600): a seeded random walk from 40,000
// with about 43 % yearly volatility and a funding rate every 8 hours. Longer
// histories go on with the same walk, so their first year is this one.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bot/strategy/model/orders.h"

namespace vorlo::bench {

inline constexpr size_t kYearBars = 525'600;
inline constexpr uint64_t kYearStartMs = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

inline std::vector<bot::strategy::model::Bar> walk_of_bars(size_t count) {
    std::mt19937_64 rng(20240101);
    std::normal_distribution<double> z(0, 1);
    const double sigma = 0.0006;  // per minute: about 43 % a year
    std::vector<bot::strategy::model::Bar> out;
    out.reserve(count);
    double price = 40000;
    for (size_t i = 0; i < count; ++i) {
        bot::strategy::model::Bar b;
        b.open_ms = kYearStartMs + i * 60'000;
        b.close_ms = b.open_ms + 59'999;
        b.open = price;
        b.close = price * std::exp(sigma * z(rng));
        b.high = std::max(b.open, b.close) * (1 + 0.5 * sigma * std::abs(z(rng)));
        b.low = std::min(b.open, b.close) * (1 - 0.5 * sigma * std::abs(z(rng)));
        if (b.open_ms % 28'800'000 == 0) b.funding = 0.0001;
        out.push_back(b);
        price = b.close;
    }
    return out;
}

inline const std::vector<bot::strategy::model::Bar>& year_of_bars() {
    static const std::vector<bot::strategy::model::Bar> bars = walk_of_bars(kYearBars);
    return bars;
}

}  // namespace vorlo::bench
