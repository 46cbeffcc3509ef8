#pragma once
// The user's own trades from the page: a preview of the planned position,
// and its opening on paper (the position book) or live (through the
// in-flight journal and the live entry). Also the signal ids of alert and
// trigger entries.
#include <string>
#include <string_view>

#include "bot/engine/closes.h"
#include "bot/engine/inflight.h"
#include "bot/engine/pipeline.h"
#include "platform/command/registry.h"

namespace vorlo::bot::engine {

struct TradeEnv {
    PlanEnv& plan;
    PositionBook& book;
    InflightJournal& journal;
    LiveEnv& live;
    Closer& closer;
};

Result<TradePreview> bot_preview_trade(TradeEnv& env, const TradeRequest& request);
// The opened position, or the refusal or failure code.
Result<model::OpenPosition> open_trade(TradeEnv& env, const TradeRequest& request);

// "manual-tv-" (every kind but Pine) or "manual-pine-", then 24 hex digits
// of the key's SHA-256.
std::string entry_signal_id(BotKind kind, std::string_view key);

void register_trade_commands(cmd::Registry& registry, TradeEnv& env);

}  // namespace vorlo::bot::engine
