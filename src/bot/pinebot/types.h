#pragma once
// The Pine bot's records: what one handled bar produced (stored as the body
// of its `pine_actions` row and shown to the page), the follow-up of a live
// entry whose fill is not yet known, and the status views.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/model/enums.h"
#include "bot/model/level.h"
#include "bot/model/open_position.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::bot::pinebot {

using model::BotKind;
using model::Level;
using model::OpenPosition;
using model::PineAction;
using model::PineTimeframe;
using model::TradeMode;
using signal::Direction;

// "pine:{script hash}:{symbol}:{bar close ms}", the row key and the payload of "pine:result".
std::string bar_key(std::string_view script_hash, std::string_view symbol, uint64_t bar_close_ms);

struct FiredTrigger {
    std::string id;
    std::string title;  // empty when unknown
    PineAction action = PineAction::Buy;
    bool operator==(const FiredTrigger&) const = default;
};

struct PineRunError {
    std::string kind;
    std::string message;
    uint32_t line = 0;  // 0: no place
    uint32_t col = 0;
    uint64_t bar_time = 0;
    uint64_t at_ms = 0;
    bool operator==(const PineRunError&) const = default;
};

struct PineSymbolStatus {
    std::string symbol;
    std::optional<uint64_t> last_run_at;
    std::optional<uint64_t> last_bar_time;
    std::optional<uint64_t> bars_used;
    std::optional<uint64_t> run_ms;
    std::vector<FiredTrigger> last_fired;
    std::optional<PineRunError> last_error;
    std::optional<std::string> last_note;
    bool operator==(const PineSymbolStatus&) const = default;
};

struct PineResult {
    std::string key;
    std::string symbol;
    std::string script_hash;
    PineTimeframe timeframe = PineTimeframe::H1;
    uint64_t bar_time = 0;
    uint64_t bar_close_ms = 0;
    double bar_close = 0;
    uint64_t handled_at = 0;
    std::vector<FiredTrigger> triggers;
    std::string outcome;
    std::optional<std::string> note;
    std::optional<Direction> side;
    std::string bot_name;
    TradeMode mode = TradeMode::Paper;
    std::optional<std::string> position_id;
    std::optional<double> requested_qty;
    std::optional<double> filled_qty;
    std::optional<double> fill_price;
    std::optional<double> slippage_pct;
    std::optional<double> stop_pct;
    std::optional<double> target_pct;
    bool operator==(const PineResult&) const = default;
};

struct PinePending {
    OpenPosition planned;
    Level tp;
    Level sl;
    uint64_t sent_at = 0;
    bool operator==(const PinePending&) const = default;
};

struct PineStatus {
    bool configured = false;
    bool running = false;
    std::optional<TradeMode> mode;
    bool armed = false;
    std::optional<std::string> script_hash;
    std::optional<PineTimeframe> timeframe;
    std::optional<std::string> halted;
    uint32_t failed_in_a_row = 0;
    uint32_t opens_today = 0;
    uint32_t max_opens_per_day = 0;
    uint64_t pending = 0;
    uint32_t pilot_left = 0;
    std::optional<uint64_t> next_bar_close;
    std::vector<PineSymbolStatus> symbols;
    bool operator==(const PineStatus&) const = default;
};

// Compact objects with every key in the record's order; an empty optional is null.
void to_json(Json& j, const FiredTrigger& v);
void to_json(Json& j, const PineRunError& v);
void to_json(Json& j, const PineSymbolStatus& v);
void to_json(Json& j, const PineResult& v);
void to_json(Json& j, const PinePending& v);
void to_json(Json& j, const PineStatus& v);

// Every field that is not optional is required; unknown keys are ignored.
Status read_json(const json::Ctx& c, const json::Value& v, FiredTrigger& out);
Status read_json(const json::Ctx& c, const json::Value& v, PineResult& out);
Status read_json(const json::Ctx& c, const json::Value& v, PinePending& out);

// The compact text of a record, or "storeWriteFailed" when it has none (a
// text that is not UTF-8).
Result<std::string> to_text(const PineResult& v);
Result<std::string> to_text(const PinePending& v);

}  // namespace vorlo::bot::pinebot
