#pragma once
// The records that carry an entry into and out of the planner (levels,
// trade requests, previews, the alert entry's answer) and the pure screens
// that decide whether a request may be planned at all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/level.h"
#include "bot/model/open_position.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "signal/model.h"

namespace vorlo::bot::engine {

using model::BotConfig;
using model::BotKind;
using signal::Direction;

using model::Level;

// (target, stop), written as a two-element array or null.
using LevelPair = std::pair<Level, Level>;
Json levels_to_json(const std::optional<LevelPair>& levels);
Status read_levels(const json::Ctx& c, const json::Value& v, std::optional<LevelPair>& out);

struct TradeRequest {
    BotKind kind;
    std::string symbol;
    Direction direction = Direction::Long;
    std::optional<double> notional_usdt;
    double take_profit = 0;
    double stop_loss = 0;
    model::TradeMode mode = model::TradeMode::Paper;
    std::optional<std::string> confirmation;
    std::optional<double> confirmed_margin_usdt;
    bool operator==(const TradeRequest&) const = default;
};
void to_json(Json& j, const TradeRequest& r);
Status read_json(const json::Ctx& c, const json::Value& v, TradeRequest& out);

struct TradePreview {
    BotKind bot_kind;
    std::string symbol;
    Direction direction = Direction::Long;
    double entry = 0;
    double take_profit = 0;
    double stop_loss = 0;
    double qty = 0;
    double notional_usdt = 0;
    double capital = 0;
    double bot_capital = 0;
    model::SizingMode sizing_mode = model::SizingMode::Fixed;
    double effective_leverage = 0;
    uint8_t leverage = 1;
    bool risk_capped = false;
    double loss_at_stop_usdt = 0;
    double risk_pct_of_capital = 0;
    double gain_at_target_usdt = 0;
    double reward_risk = 0;
    std::optional<double> liquidation_price;
    double fees_usdt = 0;
};
void to_json(Json& j, const TradePreview& p);

// What the alert bots' entry (TradingView alerts, Pine triggers) answered.
struct AlertOpened {
    model::OpenPosition position;  // as booked
    double planned_qty = 0;        // before any fill
};
struct AlertRefused {
    std::string code;
    bool unconfirmed = false;  // a live order whose fate is unknown
    std::optional<model::OpenPosition> planned;
};
using AlertOutcome = std::variant<AlertOpened, AlertRefused>;
// Whether an entry may go on, asked once its reads are in and before
// anything is written or sent (an alert's passphrase verdict, derived
// meanwhile): its refusal code, none when it may. Empty: nothing to ask.
using Admission = std::function<std::optional<std::string>()>;

// The first n bytes as lower-case hex.
std::string hex_prefix(std::string_view bytes, size_t n);
// Each trimmed, empty ones dropped, ASCII upper-cased, order kept.
std::vector<std::string> normalized_symbols(const std::vector<std::string>& symbols);

// ---- screens (codes as texts, "code|detail") ----

std::optional<std::string> mode_refusal(const BotConfig& config, const TradeRequest& r);
// The normalised symbol, or the first refusal.
Result<std::string> refusal(const std::optional<BotConfig>& config, bool tripped,
                            const TradeRequest& r, bool held);
Result<std::string> alert_refusal(const std::optional<BotConfig>& config, bool tripped,
                                  const TradeRequest& r, bool held);
std::optional<std::string> level_refusal(Direction d, double entry, double target, double stop,
                                         double fee);
BotConfig trade_config(const BotConfig& config, std::optional<double> notional, uint8_t leverage);
std::string new_id(uint64_t time_ms, uint32_t random);
signal::Signal synthetic_signal(const TradeRequest& r, std::string_view symbol, uint64_t time_ms,
                                std::string id, double entry);

// The preview of a planned position.
TradePreview preview_of(const model::OpenPosition& p, double bot_capital);

}  // namespace vorlo::bot::engine
