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

// The same curve made as the samples come, for a run that knows how many
// there will be: the count fixes the buckets, so only the open bucket's
// lowest and highest are held, never the whole list.
class EquityThinner {
  public:
    explicit EquityThinner(size_t count);
    // The next sample, in time order.
    void add(const EquitySample& s) {
        const size_t i = index_++;
        if (left_ > 0) {
            // Inside a bucket: its lowest and highest, the first of equals.
            --left_;
            if (s.equity < lo_.equity) {
                lo_ = s;
                lo_at_ = i;
            }
            if (s.equity > hi_.equity) {
                hi_ = s;
                hi_at_ = i;
            }
            return;
        }
        edge(s, i);
    }
    // What thin_equity keeps of the samples added.
    std::vector<EquitySample> take();

  private:
    // The first, the last, or the first of a bucket.
    void edge(const EquitySample& s, size_t i);
    void close_bucket();

    size_t count_ = 0;
    size_t k_ = 0;  // bucket length; 0 keeps every sample
    size_t index_ = 0;
    size_t left_ = 0;  // samples still to come in the open bucket
    bool open_ = false;
    size_t lo_at_ = 0, hi_at_ = 0;
    EquitySample lo_, hi_;
    std::vector<EquitySample> out_;
};

}  // namespace vorlo::bot::strategy::backtest
