#pragma once
// Small records the strategy engine hands to the store and the page: notes,
// the stop that paused a bot, its capital-use counters and the map of closes
// still to be carried out. Exit reasons are in enums.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

// A short message about one bot for the page to translate; never read back.
struct StrategyNote {
    uint64_t at_ms = 0;                 // "atMs"
    std::string bot_id;                 // "botId"
    std::string symbol;                 // "symbol"
    std::string key;                    // "key", lower camel case
    std::optional<std::string> detail;  // "detail"

    bool operator==(const StrategyNote&) const = default;
};

// The stop ("sl" or "stop") that ended a cycle and paused its bot.
struct StopPause {
    uint64_t at_ms = 0;                // "atMs": close time of the bar
    ExitReason exit = ExitReason::Sl;  // "exit"
    uint32_t seq = 0;                  // "seq"
    std::optional<double> price;       // "price": the cycle's last fill on that bar
    std::optional<double> pnl_quote;   // "pnlQuote"

    bool operator==(const StopPause&) const = default;
};

// Running capital-use counters of a bot.
struct Utilisation {
    double margin_bars = 0;  // "marginBars": margin in position, summed over bars
    double commit_bars = 0;  // "commitBars": capital committed, summed over bars
    double bars = 0;         // "bars"

    bool operator==(const Utilisation&) const = default;
};

// Bot id -> the exit reason its ordered close carries; byte order of ids.
using PendingCloses = std::map<std::string, ExitReason>;

void to_json(Json& j, const StrategyNote& v);
void to_json(Json& j, const StopPause& v);
void to_json(Json& j, const Utilisation& v);
// Keys in any order, all required but "price" and "pnlQuote"; also the array
// of the values (five and three).
Status read_json(const json::Ctx& c, const json::Value& v, StopPause& out);
Status read_json(const json::Ctx& c, const json::Value& v, Utilisation& out);

// Compact, ids in ascending byte order; "{}" when empty.
std::string pending_closes_text(const PendingCloses& m);
// One bad value, or anything but white space after the object, fails the whole map.
Result<PendingCloses> read_pending_closes(std::string_view text);

}  // namespace vorlo::bot::strategy::model
