#pragma once
// The page's view of every open order and open conditional order of the
// Binance account, each conditional order marked with the bot that holds it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/model.h"
#include "platform/json.h"

namespace vorlo::exchange {

enum class OrderRole : uint8_t { Stop, TakeProfit, OldStop };
std::string_view name_of(OrderRole r);

struct OrderOwner {
    std::string botId;
    std::string botName;
    bool signal = false;  // a signal bot (true) or a strategy bot
    OrderRole role = OrderRole::Stop;
    bool operator==(const OrderOwner&) const = default;
};
Json to_json(const OrderOwner& o);

// An algo id the system holds for a bot.
struct HeldId {
    int64_t id = 0;
    OrderOwner owner;
    bool operator==(const HeldId&) const = default;
};

struct OpenOrderView {
    OpenOrder order;
    std::optional<OrderOwner> owner;
    bool operator==(const OpenOrderView&) const = default;
};
// The eleven keys of the order, then "owner" (null when none).
Json to_json(const OpenOrderView& v);

// What the held ids are built from: the live mirrors' stops (current and
// earlier) and the signal positions' stop and take-profit ids.
struct MirrorStops {
    std::string bot_id;
    std::optional<int64_t> stop_algo_id;
    std::vector<int64_t> stale_stops;
};
struct PositionAlgos {
    std::string bot_kind;  // "futures", ..., "pine"
    std::optional<int64_t> stop_algo_id;
    std::optional<int64_t> tp_algo_id;
};
// Strategy entries first (name looked up once per entry, the id when the
// strategy is no longer known), then signal positions.
std::vector<HeldId> held_ids(
    const std::vector<MirrorStops>& mirrors,
    const std::function<std::optional<std::string>(const std::string&)>& strategy_name,
    const std::vector<PositionAlgos>& positions);

// Owners matched by algo id for conditional orders only; sorted by symbol
// (bytes), conditional before plain within a symbol, else fetched order.
std::vector<OpenOrderView> attribute(std::vector<OpenOrder> orders,
                                     const std::vector<HeldId>& held);

}  // namespace vorlo::exchange
