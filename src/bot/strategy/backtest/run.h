#pragma once
// The backtest engine: candle history turned into the simulator's bars,
// funding rates attached to them, and one configuration replayed over them
// through the bar driver the paper bots run on. Pure computations: no I/O,
// no lock, no clock.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/backtest/result.h"
#include "bot/strategy/cycle.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/orders.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::backtest {

// One history candle as the fetch delivers it.
struct Candle {
    uint64_t open_ms = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool operator==(const Candle&) const = default;
};

// The symbol's minimum quantity, quantity step and minimum notional.
using OrderRules = model::LotRules;

struct Converted {
    std::vector<model::Bar> bars;  // ascending open time, no two alike
    uint32_t refused = 0;          // invalid or not complete by `latest_close_ms`
};
Converted candles_to_bars(std::vector<Candle> candles, uint64_t bar_ms, uint64_t latest_close_ms);

// Adds the rates to the bars they fall in; flags the 8-hour funding times
// without a known rate. Rates are known only before `cutoff_ms` when given.
void attach_funding(std::vector<model::Bar>& bars,
                    const std::vector<std::pair<uint64_t, double>>& rates,
                    std::optional<uint64_t> cutoff_ms);

// The smallest valid order at `price`, rounded up to the cent, at least 5.
double min_order(const OrderRules& rules, double price);

// "historyEmpty" without bars, "budgetInvalid" for a budget that is not a
// finite number above 0.
Result<BacktestResult> run_with(const model::StrategyConfig& cfg, std::span<const model::Bar> bars,
                                const std::optional<OrderRules>& rules);

BacktestCycle cycle_row(const cycle::CycleState& c, double budget, bool open_at_end);

// The thinned curve: all of up to 500 samples, else the first, each
// bucket's lowest and highest and the last.
std::vector<EquitySample> thin_equity(const std::vector<EquitySample>& samples);

}  // namespace vorlo::bot::strategy::backtest
