#pragma once
// The strategy model's hourly bar and market kind, as the risk view walks
// them and keys its caches by.
#include <cstdint>

#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/orders.h"

namespace vorlo::riskview {

using Bar = bot::strategy::model::Bar;
using MarketKind = bot::strategy::model::MarketKind;
using bot::strategy::model::text;

inline constexpr uint64_t kHourMs = 3'600'000;

// An hourly bar opening at `open_ms` with the four prices.
inline Bar hour_bar(uint64_t open_ms, double open, double high, double low, double close) {
    Bar b;
    b.open_ms = open_ms;
    b.close_ms = open_ms + kHourMs - 1;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    return b;
}

}  // namespace vorlo::riskview
