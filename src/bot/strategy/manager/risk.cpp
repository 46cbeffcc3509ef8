/*
 * Turns the portfolio-wide risk settings into JSON and back. Reading fills a local value and
 * copies it to the caller's only after the reader has finished without an error, so a failed read
 * leaves the settings there as they were.
 */
#include "bot/strategy/manager/risk.h"

#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy {

void to_json(Json& j, const StrategyRisk& v) {
    j = Json::object();
    j["portfolioDdPct"] = v.portfolio_dd_pct;
    j["budgetCapPct"] = model::opt_json(v.budget_cap_pct);
}

Status read_json(const json::Ctx& c, const json::Value& v, StrategyRisk& out) {
    StrategyRisk r;
    json::ObjectReader rd(c, v, "StrategyRisk");
    rd.req("portfolioDdPct", r.portfolio_dd_pct)
        .opt("budgetCapPct", r.budget_cap_pct)
        .array_form(1);
    VORLO_TRY(rd.finish());
    out = r;
    return {};
}

std::string risk_text(const StrategyRisk& v) {
    return model::compact_text(Json(v));
}

Result<StrategyRisk> read_risk_text(std::string_view text) {
    return json::read_text<StrategyRisk>(text);
}

}  // namespace vorlo::bot::strategy
