#pragma once
// Readers the foreign-fill watch needs: commission rows of the income
// history, the outcome of a conditional order, and an order's client id.
// The owner test of client order ids lives in binance_requests.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/providers/binance_requests.h"
#include "platform/json_value.h"

namespace vorlo::binance {

struct CommissionRow {
    std::string symbol;
    int64_t trade_id = 0;
    uint64_t time_ms = 0;
    bool operator==(const CommissionRow&) const = default;
};

struct AlgoOutcome {
    std::string status;
    std::optional<int64_t> actual_order_id;  // only above 0
};

// A signed 64-bit id written as a JSON integer or as a string of digits.
std::optional<int64_t> id_value(const json::Value& v);

std::optional<std::vector<CommissionRow>> parse_commissions(std::string_view body);
std::optional<AlgoOutcome> parse_algo_outcome(std::string_view body);
std::optional<std::string> parse_client_order_id(std::string_view body);

}  // namespace vorlo::binance
