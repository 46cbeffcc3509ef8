/*
 * Picks the cost numbers by market kind and carries them through JSON, so a stored cycle can be
 * read back with the five values it opened with.
 */
#include "bot/strategy/costs.h"

namespace vorlo::bot::strategy::costs {

CostModel CostModel::for_market(model::MarketKind m) {
    if (m == model::MarketKind::Spot) return {0.001, 0.001, 0.0002, 0, false};
    return {0.0002, 0.0005, 0.0002, 0.005, true};
}

void to_json(Json& j, const CostModel& v) {
    j = Json::object();
    j["maker"] = v.maker;
    j["taker"] = v.taker;
    j["slippage"] = v.slippage;
    j["mmr"] = v.mmr;
    j["funding"] = v.funding;
}

Status read_json(const json::Ctx& c, const json::Value& v, CostModel& out) {
    // Filled aside and copied only once finish() succeeds, so a failed read leaves the caller's
    // model as it was.
    CostModel m;
    json::ObjectReader rd(c, v, "CostModel");
    rd.req("maker", m.maker)
        .req("taker", m.taker)
        .req("slippage", m.slippage)
        .req("mmr", m.mmr)
        .req("funding", m.funding)
        .array_form(5);
    VORLO_TRY(rd.finish());
    out = m;
    return {};
}

}  // namespace vorlo::bot::strategy::costs
