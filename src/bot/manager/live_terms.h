#pragma once
// The terms a user confirms before a bot trades live: where it trades, how
// much margin it may have at risk, how large one position may grow, at which
// leverage, how many positions at once and the pilot entries that follow.
// Computed anew for every live entry and compared with the armed copy, so a
// change of the configuration or of the risk level since the confirmation
// refuses the entry. No state, no lock, no I/O.
#include <cstdint>
#include <optional>
#include <string>

#include "bot/model/bot_config.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::bot {

inline constexpr uint32_t kPilotCount = 3;
inline constexpr double kSignalPilotNotionalUsdt = 50;
inline constexpr double kStrategyPilotNotionalUsdt = 100;

struct LiveTerms {
    std::string venue;
    double margin_at_risk_usdt = 0;
    double max_notional_usdt = 0;
    double max_position_margin_usdt = 0;
    uint8_t leverage = 0;
    uint8_t positions = 0;
    uint32_t pilot_count = kPilotCount;
    double pilot_notional_usdt = 0;

    // Every field equal, the amounts without tolerance.
    bool operator==(const LiveTerms&) const = default;
};

void to_json(Json& j, const LiveTerms& v);

// Half away from zero, to cents.
double round_cents(double v);

LiveTerms signal_terms(const model::BotConfig& config, uint8_t risk_max_leverage);
// A strategy bot's terms from its budget and leverage (0 reads as 1).
LiveTerms strategy_terms(double budget, uint8_t leverage, std::string venue);

// The typed margin matches the terms (less than half a cent apart):
// "liveTermsRequired" without one, else "liveTermsChanged|{margin:.2f}".
Status confirmed(const LiveTerms& terms, std::optional<double> typed_margin);
// "liveArmRequired" without armed terms; "liveTermsChanged|{current margin:.2f}"
// when any field differs.
Status same_terms(const std::optional<LiveTerms>& armed, const LiveTerms& current);

}  // namespace vorlo::bot
