#pragma once
// The product web service's market feeds as read from its replies: BTC
// macro, order-book depth and funding rates. Unknown keys are ignored; a key
// given twice, a wrong type or null makes a reply malformed; a price or depth
// that is not finite (or a price not above 0) does too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::market::model {

struct BtcMacro {
    double price = 0;
    double change_pct = 0;
    std::string trend;
    double trend_strength = 0;
    std::string market_phase;
    bool btcd_veto_long = false;
    std::string pulse_alert;  // "dumping" (any case) is what the engine reacts to
    bool operator==(const BtcMacro&) const = default;
};

enum class DepthMarket : uint8_t { Spot, Futures };
std::string_view word(DepthMarket m);
// An empty source matches every market; otherwise ".spot." / ".futures."
// must appear in it.
bool matches_source(DepthMarket m, std::string_view source);

struct DepthAnalysis {
    std::string symbol;
    double bid_depth_usd = 0;
    double ask_depth_usd = 0;
    double imbalance = 0;
    double spread_bps = 0;
    bool truncated = false;
    std::string source;
    bool operator==(const DepthAnalysis&) const = default;
};

struct FundingRate {
    std::string symbol;
    double rate = 0;
    double annualized = 0;
    std::string next_funding;
    bool operator==(const FundingRate&) const = default;
};

struct FundingRatesResponse {
    std::vector<FundingRate> rates;
    std::optional<bool> available;  // false: the service has no funding now
    bool stale = false;
};

Status read_json(const json::Ctx& c, const json::Value& v, BtcMacro& out);
Status read_json(const json::Ctx& c, const json::Value& v, DepthAnalysis& out);
Status read_json(const json::Ctx& c, const json::Value& v, FundingRate& out);
Status read_json(const json::Ctx& c, const json::Value& v, FundingRatesResponse& out);

void to_json(Json& j, const BtcMacro& v);
void to_json(Json& j, const DepthAnalysis& v);
void to_json(Json& j, const FundingRate& v);

}  // namespace vorlo::market::model
