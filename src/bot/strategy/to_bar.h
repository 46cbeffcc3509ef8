#pragma once
// Closed Binance klines as the strategy engine walks them.
#include "bot/strategy/model/orders.h"
#include "exchange/market_data.h"

namespace vorlo::bot::strategy::engine {

// Times and prices copied; no funding and not marked funding-unknown until
// funding is attached.
model::Bar to_bar(const exchange::Kline& k);

}  // namespace vorlo::bot::strategy::engine
