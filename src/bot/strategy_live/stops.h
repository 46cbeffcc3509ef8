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
    // A placing replaces the stop before (one level per position), which a
    // cancel would then take away.
    virtual bool placing_replaces() const { return false; }
};

// The protective orders of the exchange manager, on every venue, under the
// bot's own name (exchange::mirror_owner): each stop's client id is that and
// its ticket, so a restart finds the stops again, and the ticket is what the
// record keeps where the venue has no id of its own for it.
class LiveStops final : public StopVenue {
  public:
    LiveStops(exchange::ExchangeManager& ex, const vault::ExchangeCredential& c, std::string symbol,
              const std::string& bot_id)
        : ex_(ex), c_(c), symbol_(std::move(symbol)), owner_(exchange::mirror_owner(bot_id)) {}
    exchange::ExResult<std::pair<int64_t, std::optional<double>>> place_stop(double trigger,
                                                                             bool is_long) override;
    exchange::ExResult<std::pair<std::string, std::optional<double>>> stop_status(
        int64_t id) override;
    exchange::ExStatus cancel(int64_t id) override;
    // The stops resting on the symbol whose client id is the bot's.
    exchange::ExResult<std::vector<OwnStop>> own_stops() override;
    bool placing_replaces() const override {
        return exchange::ExchangeManager::placing_replaces(c_.exchange_id);
    }

  private:
    exchange::ExchangeManager& ex_;
    const vault::ExchangeCredential& c_;
    std::string symbol_;
    std::string owner_;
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
