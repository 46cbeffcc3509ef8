#pragma once
// From one entry request to a sized, priced and checked position, or one
// refusal: the screens, the listed symbol, the levels against the live price,
// the trade's configuration and synthetic signal, then the entry rules and
// the last checks against the market feeds. Writes nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bot/engine/desk.h"
#include "bot/engine/entry_rules.h"
#include "bot/engine/limits.h"
#include "bot/engine/precheck_rules.h"
#include "bot/engine/user_trade.h"
#include "exchange/manager.h"
#include "market/entry_feeds.h"
#include "platform/clock.h"

namespace vorlo::bot::engine {

struct PlannedTrade {
    model::OpenPosition position;
    double bot_capital = 0;  // the saved configuration's capital
};

struct PlanEnv {
    EngineDesk& desk;
    exchange::ExchangeManager& exchange;
    const RiskLimitsSource& risk;
    // The feeds of one plan (a fresh token cell each time).
    std::function<std::unique_ptr<market::EntryFeeds>()> feeds;
    const Clock& clock;
    // Any uniform 32-bit source, for the user trade's id.
    std::function<uint32_t()> random;
};

struct PrecheckPass {
    std::optional<double> funding_rate;
    std::optional<double> depth_usd;
};

// The last checks of a plan: expiry, the signal's status, funding, depth
// and the position and capital budget, in that order.
Result<PrecheckPass, EntryRefusal> precheck_with(const EntryLimits& limits, const BotConfig& config,
                                                 const Signal& s, uint64_t now_ms,
                                                 const BudgetCounts& counts,
                                                 market::EntryFeeds& feeds);

struct EntryContext {
    const BotConfig& config;  // the trade's configuration
    const Signal& signal;
    uint64_t now_ms = 0;
    BtcRegime regime = BtcRegime::Unknown;
    bool immediate = true;
    bool market_held = false;
};

struct PreparedEntry {
    EntryPlan plan;
    PrecheckPass recorded;
};
using PrepareOutcome = std::variant<PreparedEntry, PlanWait, EntryRefusal>;

PrepareOutcome prepare_entry_with(PlanEnv& env, const EntryContext& ctx, market::EntryFeeds& feeds);

// `signal_id` is given for alert entries (TradingView, Pine).
Result<PlannedTrade> plan_in(PlanEnv& env, const TradeRequest& request,
                             const std::optional<std::string>& signal_id = std::nullopt);

// Every price, level and size of a planned position is a positive finite
// number; "planNotFinite" otherwise.
std::optional<std::string> unsound_plan(const model::OpenPosition& p);

}  // namespace vorlo::bot::engine
