#pragma once
// Small seeded price walks for the backtest tests: hourly bars (or any
// length) from a start time, and the candles the history service would
// serve for them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/model/orders.h"

namespace vorlo::bot::strategy::testing {

inline constexpr uint64_t kHour = 3'600'000;
inline constexpr uint64_t kDay = 86'400'000;
inline constexpr uint64_t kJan2024 = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

// A random walk of `n` bars from 100 with `sigma` per bar.
inline std::vector<model::Bar> price_walk(size_t n, uint64_t start_ms = kJan2024,
                                          uint64_t bar_ms = kHour, double sigma = 0.01,
                                          uint64_t seed = 7) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> z(0, 1);
    std::vector<model::Bar> out;
    double price = 100;
    for (size_t i = 0; i < n; ++i) {
        model::Bar b;
        b.open_ms = start_ms + i * bar_ms;
        b.close_ms = b.open_ms + bar_ms - 1;
        b.open = price;
        b.close = price * std::exp(sigma * z(rng));
        b.high = std::max(b.open, b.close) * (1 + 0.3 * sigma * std::fabs(z(rng)));
        b.low = std::min(b.open, b.close) * (1 - 0.3 * sigma * std::fabs(z(rng)));
        out.push_back(b);
        price = b.close;
    }
    return out;
}

inline model::Bar flat_bar(uint64_t open_ms, double price, uint64_t bar_ms = kHour) {
    model::Bar b;
    b.open_ms = open_ms;
    b.close_ms = open_ms + bar_ms - 1;
    b.open = b.high = b.low = b.close = price;
    return b;
}

inline std::vector<backtest::Candle> candles_of(const std::vector<model::Bar>& bars) {
    std::vector<backtest::Candle> out;
    for (const auto& b : bars) out.push_back({b.open_ms, b.open, b.high, b.low, b.close});
    return out;
}

}  // namespace vorlo::bot::strategy::testing
