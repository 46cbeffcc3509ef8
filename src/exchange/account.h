#pragma once
// The exchange model's account and position records, the same for every venue.
#include <string>
#include <vector>

#include "platform/json.h"

namespace vorlo::exchange {

struct FuturesPosition {
    std::string symbol;
    double positionAmt = 0;  // negative for a short
    double entryPrice = 0;
    double unrealizedPnl = 0;
    bool operator==(const FuturesPosition&) const = default;
};

// A symbol's margin mode and leverage as an account read shows them.
struct SymbolSetting {
    std::string symbol;
    bool isolated = false;
    int leverage = 0;
    bool operator==(const SymbolSetting&) const = default;
};

struct FuturesAccount {
    double totalWalletBalance = 0;
    double availableBalance = 0;
    double totalUnrealizedPnl = 0;
    std::vector<FuturesPosition> positions;
    // The symbols the read shows both set for (Binance lists every symbol
    // of its market, held or flat; an entry's reads on Bybit and Bitget add
    // its symbol's). Not part of the record's JSON.
    std::vector<SymbolSetting> settings;
    bool operator==(const FuturesAccount&) const = default;
};

inline Json to_json(const FuturesPosition& p) {
    Json j = Json::object();
    j["symbol"] = p.symbol;
    j["positionAmt"] = p.positionAmt;
    j["entryPrice"] = p.entryPrice;
    j["unrealizedPnl"] = p.unrealizedPnl;
    return j;
}

inline Json to_json(const FuturesAccount& a) {
    Json j = Json::object();
    j["totalWalletBalance"] = a.totalWalletBalance;
    j["availableBalance"] = a.availableBalance;
    j["totalUnrealizedPnl"] = a.totalUnrealizedPnl;
    Json ps = Json::array();
    for (const auto& p : a.positions) ps.push_back(to_json(p));
    j["positions"] = std::move(ps);
    return j;
}

}  // namespace vorlo::exchange
