#pragma once
// What the Pine bot asks of the parts around it: the bot manager, the
// shared entry procedure and the market, the exchange clock and the
// Telegram line push. Small interfaces, so the bot works and is tested on
// its own; the app joins the real managers to them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bot/engine/user_trade.h"
#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/level.h"
#include "bot/model/open_position.h"
#include "exchange/model.h"
#include "platform/result.h"

namespace vorlo::bot::pinebot {

using model::BotConfig;

class PineBots {
  public:
    virtual ~PineBots() = default;
    // The kind's saved configuration, running or not.
    virtual std::optional<BotConfig> config_for(model::BotKind kind) const = 0;
    // The configuration while the kind runs.
    virtual std::optional<BotConfig> running_config(model::BotKind kind) const = 0;
    virtual std::vector<model::OpenPosition> positions_snapshot() const = 0;
    virtual void push_skip(std::string_view symbol, std::string_view code,
                           std::optional<std::string> detail) = 0;
    // Starts the kind (the start checks, the Pine start hook, the engine loop).
    virtual Status start(model::BotKind kind) = 0;
    // Leaves the kind's positions alone.
    virtual void stop(model::BotKind kind) = 0;
    virtual uint32_t pilot_left(model::BotKind kind) const = 0;
    // The UTC day start (ms) on which the daily-loss kill switch tripped; 0: never.
    virtual uint64_t tripped_day() const = 0;
    // Validates and saves a configuration as the bot-configure command does.
    virtual Status apply_config(const BotConfig& config) = 0;
};

class LineSender {
  public:
    virtual ~LineSender() = default;
    // Sends one line now when Telegram is set up and the category is on;
    // failures stay here.
    virtual void send_line_for(const std::string& text, std::string_view category, bool live) = 0;
};

// Without Telegram: nothing is sent.
class NoLines final : public LineSender {
  public:
    void send_line_for(const std::string&, std::string_view, bool) override {}
};

inline constexpr std::string_view kBotError = "botError";

// The follow-up of a live entry whose fill was not known.
struct PendingFilled {
    double fill_price = 0;
    double filled_qty = 0;
};
struct PendingFailed {};
struct PendingUnknown {};
using PendingAnswer = std::variant<PendingFilled, PendingFailed, PendingUnknown>;

class PineTrading {
  public:
    virtual ~PineTrading() = default;
    // Closes the kind's position at once: success when it is gone,
    // "closeNotConfirmed" when still held, "positionNotFound".
    virtual Status close_position_as(const std::string& signal_id, std::string_view reason,
                                     model::BotKind kind) = 0;
    // The shared entry procedure, with the event id the signal id is made from.
    virtual engine::AlertOutcome open_entry(model::BotKind kind,
                                            const engine::TradeRequest& request,
                                            const engine::LevelPair& levels,
                                            const std::string& event_id) = 0;
    virtual PendingAnswer resolve_pending(model::BotKind kind, const model::OpenPosition& planned,
                                          const model::Level& tp, const model::Level& sl,
                                          uint64_t age_ms) = 0;
    // None when it cannot be read.
    virtual std::optional<double> live_price(std::string_view venue, std::string_view symbol) = 0;
    // A live strategy bot holds the symbol.
    virtual bool strategy_owns(std::string_view symbol) = 0;
    // The risk limits' maximum leverage, at least 1.
    virtual uint8_t max_leverage() = 0;
    // The symbol's futures rules on the venue as anyone can read them
    // (cached); none on any error and where the venue serves them only to a
    // signed-in connection.
    virtual std::optional<exchange::SymbolRules> symbol_rules(std::string_view venue,
                                                              std::string_view symbol) = 0;
};

// The Binance server clock as the futures client keeps it.
class ExchangeClock {
  public:
    virtual ~ExchangeClock() = default;
    virtual bool synced() const = 0;
    // Server time minus local time.
    virtual int64_t offset_ms() const = 0;
    // Reads the server time; a failure leaves the clock as it was.
    virtual void sync() = 0;
};

}  // namespace vorlo::bot::pinebot
