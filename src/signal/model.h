#pragma once
// The trade idea every entry is planned from: a manual trade, a TradingView
// alert, a Pine trigger or a journal entry being adopted again. In memory
// only; what is stored is the position built from it.
#include <optional>
#include <string>
#include <vector>

#include "signal/terms.h"

namespace vorlo::signal {

// One named factor behind a signal.
struct ConfluenceItem {
    std::string name;  // compared without regard to ASCII case
    double score = 0;
    double weight = 0;
    bool operator==(const ConfluenceItem&) const = default;
};

struct Signal {
    std::string id;
    std::string symbol;
    Direction direction = Direction::Long;
    std::optional<std::string> market;  // "spot" or "futures"
    std::optional<std::string> timeframe;
    double entry = 0;
    double stop_loss = 0;
    std::vector<double> take_profits;  // target 1 first
    double reward_risk = 0;
    double confidence = 0;   // fraction, 0..1
    std::string created_at;  // service timestamp text
    std::string expires_at;
    std::optional<ManagementPlan> plan;
    std::optional<std::string> combo;
    std::vector<ConfluenceItem> confluence;
    bool operator==(const Signal&) const = default;
};

// |(tp − entry) ÷ (entry − stop)|; 0 when the stop distance is 0 or not finite.
double reward_risk(double entry, double stop_loss, double tp);

// The engine of a signal: the name of the first item whose score or weight
// is above 0, or "none".
std::string engine_of(const Signal& s);

// The pump pattern: items with a score above 0 named "pump"/"pump_dump"/
// "pumpdump", "choch"/"msb" and "fvg"/"ob" (ASCII case ignored).
bool shows_pump_pattern(const Signal& s);

}  // namespace vorlo::signal
