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
#include <vector>

#include "bot/strategy/model/config.h"
#include "bot/strategy_live/state.h"
#include "exchange/manager.h"

namespace vorlo::bot::strategy_live {

// One of the mirror's own stops resting on the exchange, found by its
// client id.
struct OwnStop {
    int64_t id = 0;
    bool is_long = false;  // it closes a long position
    std::optional<double> trigger;
    std::string client_id;
};

// The client id of a mirror stop: "ps", the bot id's last 8 characters, the
// cycle, the order count of the cycle when it was placed and a stamp of the
// placing time, so that two stops of one step never share it. At most 36
// characters, of those Binance takes.
std::string stop_client_id(const std::string& bot_id, uint32_t seq, uint32_t order_n,
                           uint64_t now_ms);
// What every stop client id of the bot begins with.
std::string stop_client_prefix(const std::string& bot_id);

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
    // The mirror's own stops resting on the symbol; a venue that cannot
    // tell them apart lists none.
    virtual exchange::ExResult<std::vector<OwnStop>> own_stops() { return std::vector<OwnStop>{}; }
};

// Who places the stops: the bot, its cycle and the step's order count.
struct StopName {
    std::string bot_id;
    uint32_t seq = 0;
    uint32_t order_n = 0;
    uint64_t now_ms = 0;
};

// Binance algo orders and the unified-client venues' protective orders.
class LiveStops final : public StopVenue {
  public:
    LiveStops(exchange::ExchangeManager& ex, const vault::ExchangeCredential& c, std::string symbol,
              std::optional<StopName> name = std::nullopt)
        : ex_(ex), c_(c), symbol_(std::move(symbol)), name_(std::move(name)) {}
    exchange::ExResult<std::pair<int64_t, std::optional<double>>> place_stop(double trigger,
                                                                             bool is_long) override;
    exchange::ExResult<std::pair<std::string, std::optional<double>>> stop_status(
        int64_t id) override;
    exchange::ExStatus cancel(int64_t id) override;
    // Binance: the open conditional stops of the symbol whose client id is
    // the bot's.
    exchange::ExResult<std::vector<OwnStop>> own_stops() override;

  private:
    exchange::ExchangeManager& ex_;
    const vault::ExchangeCredential& c_;
    std::string symbol_;
    std::optional<StopName> name_;
};

// "EXPIRED", "CANCELLED", "TRIGGERED", "CANCELED", "REJECTED", "FINISHED".
bool stop_gone(std::string_view status);
// The exchange no longer knows the order (-2013, -2011).
bool unknown_order(const exchange::BinanceKeyCheckError& e);
bool cancel_or_gone(StopVenue& venue, int64_t id);

// Half away from zero to the tick, then to 8 decimals; 0 for x or tick <= 0.
double round_to_tick(double x, double tick);

// True when a stop is needed but none could be placed. `after_blind`: the
// step follows a time the exchange or the vault could not be reached (or a
// restart): the stop is read again at once, and the mirror's own stops the
// record does not know are adopted or cancelled.
bool keep_stop(std::optional<double> level, StopVenue& venue, LiveState& s, double qty,
               double price, double tick, uint64_t now, bool after_blind = false);

// Whether the configuration has any protective level, and which.
std::pair<bool, std::optional<double>> has_protective_level(
    const strategy::model::StrategyConfig& cfg);

}  // namespace vorlo::bot::strategy_live
