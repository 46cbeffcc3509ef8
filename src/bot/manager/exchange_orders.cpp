/*
 * Collects the stop and take-profit order ids out of a list of positions, leaving out ids a
 * position lacks. held_ids() reads each position and tags the id with its owner, while
 * known_algos() skips positions that are not live.
 */
#include "bot/manager/exchange_orders.h"

#include <string>

namespace vorlo::bot {

std::vector<exchange::HeldId> held_ids(const std::vector<model::OpenPosition>& positions) {
    std::vector<exchange::HeldId> out;
    for (const auto& p : positions) {
        const std::string kind(p.bot_kind.text());
        // The bot kind's text serves as both id and name of the owner.
        auto owner = [&](exchange::OrderRole role) {
            return exchange::OrderOwner{
                .botId = kind, .botName = kind, .signal = true, .role = role};
        };
        if (p.stop_algo_id) out.push_back({*p.stop_algo_id, owner(exchange::OrderRole::Stop)});
        if (p.tp_algo_id) out.push_back({*p.tp_algo_id, owner(exchange::OrderRole::TakeProfit)});
    }
    return out;
}

std::vector<exchange::KnownAlgo> known_algos(const std::vector<model::OpenPosition>& positions) {
    std::vector<exchange::KnownAlgo> out;
    for (const auto& p : positions) {
        if (!p.live) continue;
        if (p.stop_algo_id) out.emplace_back(p.symbol, *p.stop_algo_id);
        if (p.tp_algo_id) out.emplace_back(p.symbol, *p.tp_algo_id);
    }
    return out;
}

}  // namespace vorlo::bot
