#include "exchange/open_orders.h"

#include <algorithm>

namespace vorlo::exchange {

std::string_view name_of(OrderRole r) {
    switch (r) {
        case OrderRole::Stop:
            return "stop";
        case OrderRole::TakeProfit:
            return "takeProfit";
        case OrderRole::OldStop:
            return "oldStop";
    }
    return "stop";
}

Json to_json(const OrderOwner& o) {
    Json j = Json::object();
    j["botId"] = o.botId;
    j["botName"] = o.botName;
    j["signal"] = o.signal;
    j["role"] = name_of(o.role);
    return j;
}

Json to_json(const OpenOrderView& v) {
    Json j = binance::to_json(v.order);
    j["owner"] = v.owner ? to_json(*v.owner) : Json(nullptr);
    return j;
}

std::vector<HeldId> held_ids(
    const std::vector<MirrorStops>& mirrors,
    const std::function<std::optional<std::string>(const std::string&)>& strategy_name,
    const std::vector<PositionAlgos>& positions) {
    std::vector<HeldId> out;
    for (const auto& m : mirrors) {
        auto owner = [&](OrderRole role) {
            auto name = strategy_name ? strategy_name(m.bot_id) : std::nullopt;
            return OrderOwner{m.bot_id, name.value_or(m.bot_id), false, role};
        };
        if (m.stop_algo_id) out.push_back({*m.stop_algo_id, owner(OrderRole::Stop)});
        for (int64_t id : m.stale_stops) out.push_back({id, owner(OrderRole::OldStop)});
    }
    for (const auto& p : positions) {
        if (p.stop_algo_id)
            out.push_back({*p.stop_algo_id, {p.bot_kind, p.bot_kind, true, OrderRole::Stop}});
        if (p.tp_algo_id)
            out.push_back({*p.tp_algo_id, {p.bot_kind, p.bot_kind, true, OrderRole::TakeProfit}});
    }
    return out;
}

std::vector<OpenOrderView> attribute(std::vector<OpenOrder> orders,
                                     const std::vector<HeldId>& held) {
    std::vector<OpenOrderView> rows;
    rows.reserve(orders.size());
    for (auto& o : orders) {
        OpenOrderView v{std::move(o), std::nullopt};
        if (v.order.algo)
            for (const auto& h : held)
                if (h.id == v.order.id) {
                    v.owner = h.owner;
                    break;
                }
        rows.push_back(std::move(v));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const OpenOrderView& a, const OpenOrderView& b) {
        if (a.order.symbol != b.order.symbol) return a.order.symbol < b.order.symbol;
        return a.order.algo && !b.order.algo;
    });
    return rows;
}

}  // namespace vorlo::exchange
