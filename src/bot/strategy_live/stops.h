#pragma once
// The one protective stop every real mirror position carries: placed,
// moved when the paper cycle's level moves, re-read at most once a minute,
// replaced when it vanished, cancelled when the position is flat, and the
// replaced stops retired.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bot/strategy/model/config.h"
#include "bot/strategy_live/state.h"
#include "exchange/manager.h"

namespace vorlo::bot::strategy_live {

class StopVenue {
  public:
    virtual ~StopVenue() = default;
    // (stop id, read-back trigger or none).
    virtual exchange::ExResult<std::pair<int64_t, std::optional<double>>> place_stop(
        double trigger, bool is_long) = 0;
    // (status text in Binance words, trigger or none).
    virtual exchange::ExResult<std::pair<std::string, std::optional<double>>> stop_status(
        int64_t id) = 0;
    virtual exchange::ExStatus cancel(int64_t id) = 0;
};

// Binance algo orders and the unified-client venues' protective orders.
class LiveStops final : public StopVenue {
  public:
    LiveStops(exchange::ExchangeManager& ex, const vault::ExchangeCredential& c, std::string symbol)
        : ex_(ex), c_(c), symbol_(std::move(symbol)) {}
    exchange::ExResult<std::pair<int64_t, std::optional<double>>> place_stop(double trigger,
                                                                             bool is_long) override;
    exchange::ExResult<std::pair<std::string, std::optional<double>>> stop_status(
        int64_t id) override;
    exchange::ExStatus cancel(int64_t id) override;

  private:
    exchange::ExchangeManager& ex_;
    const vault::ExchangeCredential& c_;
    std::string symbol_;
};

// "EXPIRED", "CANCELLED", "TRIGGERED", "CANCELED", "REJECTED", "FINISHED".
bool stop_gone(std::string_view status);
// The exchange no longer knows the order (-2013, -2011).
bool unknown_order(const exchange::BinanceKeyCheckError& e);
bool cancel_or_gone(StopVenue& venue, int64_t id);

// Half away from zero to the tick, then to 8 decimals; 0 for x or tick <= 0.
double round_to_tick(double x, double tick);

// True when a stop is needed but none could be placed.
bool keep_stop(std::optional<double> level, StopVenue& venue, LiveState& s, double qty,
               double price, double tick, uint64_t now);

// Whether the configuration has any protective level, and which.
std::pair<bool, std::optional<double>> has_protective_level(
    const strategy::model::StrategyConfig& cfg);

}  // namespace vorlo::bot::strategy_live
