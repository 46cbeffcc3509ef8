#pragma once
// The whole configuration of one signal bot; at most one per kind. Stored as
// compact JSON under "bot_config.<kind>", sent to and from the page, carried
// by the settings export.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/model/enums.h"
#include "bot/model/pine_settings.h"
#include "bot/model/take_profit.h"
#include "bot/model/tv_settings.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::model {

// Member defaults are what a stored configuration lacking the key reads as;
// a new bot gets new_default() instead.
struct BotConfig {
    BotKind kind;
    std::string exchange_id;
    uint8_t max_positions = 0;
    double capital = 0;  // USDT margin per position
    uint8_t leverage = 0;
    std::optional<double> min_confidence;
    std::optional<std::string> direction;  // "long", "short", "all" in any ASCII case
    std::vector<std::string> symbols;
    std::vector<std::string> combos;
    std::vector<std::string> engines;
    bool live = false;  // live terms confirmed
    TradeMode mode = TradeMode::Paper;
    std::optional<double> max_loss_pct;
    SizingMode sizing = SizingMode::Fixed;
    double risk_per_trade_pct = 1.0;
    TakeProfitTarget take_profit;
    TakeProfitOverrides take_profit_overrides;
    uint32_t max_signal_age_min = 240;  // 0 = no age limit
    std::optional<TvSettings> tv;
    std::optional<PineSettings> pine;

    bool operator==(const BotConfig&) const = default;

    static BotConfig new_default(BotKind kind, std::string exchange_id);

    // The override whose key equals the symbol in ASCII case-insensitive
    // comparison (first in key order), else take_profit.
    TakeProfitTarget take_profit_for(std::string_view symbol) const;

    // The code of the first failed check ("botRiskRange|0.1%–5%"), else success.
    Status validate() const;

    // Every double must be finite before the configuration is stored, since
    // the writer would put null there and the stored text would no longer
    // read back. Fails with "configNotFinite|<key>" naming the first one.
    Status check_finite() const;

    // The compact text for the meta table, after check_finite(); refuses
    // what would not read back ("configTooDeep", "configTextInvalid").
    Result<std::string> to_stored_text() const;
};

// Keys in declared order; "minConfidence", "direction", "maxLossPct" as null
// when absent; "mode" only when live; "tv" and "pine" only when present.
void to_json(Json& j, const BotConfig& v);
Status read_json(const json::Ctx& c, const json::Value& v, BotConfig& out);

}  // namespace vorlo::bot::model
