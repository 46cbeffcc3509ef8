#pragma once
// Readers of Binance's answers about orders, conditional (algo) orders and
// the position mode. Pure: an answer of the wrong shape gives an empty
// result and the caller decides what that means.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_value.h"

namespace vorlo::binance {

struct OpenOrder {
    int64_t id = 0;
    bool algo = false;
    std::string symbol;
    std::string side;
    std::string orderType;
    std::optional<double> trigger;
    std::optional<double> price;
    std::optional<double> qty;
    bool closePosition = false;
    bool reduceOnly = false;
    std::optional<std::string> clientId;
    bool operator==(const OpenOrder&) const = default;
};
Json to_json(const OpenOrder& o);

struct RecentOrder {
    int64_t orderId = 0;
    std::string clientOrderId;
    std::string status;
    bool isBuy = false;
    bool reduceOnly = false;
    double executedQty = 0;
    double avgPrice = 0;
    int64_t updateTime = 0;
    bool operator==(const RecentOrder&) const = default;
};

struct OrderFill {
    int64_t orderId = 0;
    double avgPrice = 0;
    double executedQty = 0;
    bool operator==(const OrderFill&) const = default;
};

struct OrderState {
    int64_t orderId = 0;
    std::string status;
    double executedQty = 0;
    double avgPrice = 0;
    bool filled = false;
    // The quantity the order was placed for and when it was made (venue
    // ms), where the answer tells.
    std::optional<double> origQty;
    int64_t time = 0;
    bool operator==(const OrderState&) const = default;
};

// The conditional-order answer as the exchange manager reads its id.
struct RawAlgo {
    int64_t algoId = 0;
    std::optional<std::string> algoStatus;
};
std::optional<RawAlgo> read_raw_algo(std::string_view body);

std::optional<int64_t> parse_order_ack(std::string_view body);
std::optional<OrderFill> parse_order_fill(std::string_view body);
std::optional<OrderState> parse_order_state(std::string_view body);
std::optional<size_t> parse_open_count(std::string_view body);
std::optional<std::vector<json::Value>> open_orders_rows(std::string_view body);
std::optional<std::vector<OpenOrder>> parse_open_orders(std::string_view body);
std::optional<std::vector<OpenOrder>> parse_open_algo_orders(std::string_view body);
// Outer empty: unreadable; inner empty: no "algoStatus" in the answer.
std::optional<std::optional<std::string>> parse_algo_status(std::string_view body);
std::optional<double> parse_algo_trigger(std::string_view body);
std::optional<std::vector<RecentOrder>> parse_recent_orders(std::string_view body);
std::optional<bool> parse_dual_side(std::string_view body);

}  // namespace vorlo::binance
