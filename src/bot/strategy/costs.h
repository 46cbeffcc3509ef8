#pragma once
// The fee rates, slippage, maintenance margin rate and funding switch a
// cycle is simulated with. A cycle keeps the model it opened with for its
// whole life, across restarts too.
#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::costs {

struct CostModel {
    double maker = 0;      // "maker": fee rate of resting limit fills
    double taker = 0;      // "taker": fee rate of market, stop and forced fills
    double slippage = 0;   // "slippage": taker prices move this fraction against the trader
    double mmr = 0;        // "mmr": maintenance margin rate
    bool funding = false;  // "funding": charged at the bars' funding times

    // Spot 0.001, 0.001, 0.0002, 0, no funding; futures 0.0002, 0.0005,
    // 0.0002, 0.005, funding. Every simulation takes its model from here.
    static CostModel for_market(model::MarketKind m);
    bool operator==(const CostModel&) const = default;
};

void to_json(Json& j, const CostModel& v);
// All five members required; also the array of the five values.
Status read_json(const json::Ctx& c, const json::Value& v, CostModel& out);

}  // namespace vorlo::bot::strategy::costs
