#pragma once
// The settings that govern all strategy bots together.
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::strategy {

struct StrategyRisk {
    double portfolio_dd_pct = 15.0;        // "portfolioDdPct"
    std::optional<double> budget_cap_pct;  // "budgetCapPct"
    bool operator==(const StrategyRisk&) const = default;
};

void to_json(Json& j, const StrategyRisk& v);
// Keys in any order, "budgetCapPct" missing or null as absent; also the
// array [portfolioDdPct, budgetCapPct?].
Status read_json(const json::Ctx& c, const json::Value& v, StrategyRisk& out);
// The stored compact text and its reader (only white space may follow).
std::string risk_text(const StrategyRisk& v);
Result<StrategyRisk> read_risk_text(std::string_view text);

}  // namespace vorlo::bot::strategy
