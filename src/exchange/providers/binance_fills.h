#pragma once
// The account's trade list and the fill summary of one position.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::binance {

enum class TradeSide : uint8_t { Buy, Sell };

struct UserTrade {
    int64_t id = 0;
    int64_t orderId = 0;
    TradeSide side = TradeSide::Buy;
    double price = 0;
    double qty = 0;
    double commission = 0;
    std::string commissionAsset;
    uint64_t time = 0;
    bool operator==(const UserTrade&) const = default;
};

struct FillSummary {
    bool feesAllUsdt = true;
    double commissionSum = 0;
    double entryAvgPrice = 0;
    double entryQty = 0;
    double exitAvgPrice = 0;
    double exitQty = 0;
};

std::optional<std::vector<UserTrade>> parse_user_trades(std::string_view body);
std::optional<FillSummary> summarize_fills(const std::vector<UserTrade>& trades, bool is_long,
                                           std::optional<int64_t> entry_order_id);

}  // namespace vorlo::binance
