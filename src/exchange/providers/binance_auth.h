#pragma once
// One Binance key's futures account and what the key may do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/account.h"
#include "exchange/providers/binance_error.h"
#include "exchange/providers/binance_http.h"
#include "exchange/providers/binance_sign.h"

namespace vorlo::binance {

struct RawFuturesPosition {
    std::string symbol, positionAmt, entryPrice, unrealizedProfit;
    std::optional<std::string> leverage;
    std::optional<bool> isolated;
};
struct RawFuturesAccount {
    std::string totalWalletBalance, availableBalance, totalUnrealizedProfit;
    std::vector<RawFuturesPosition> positions;
};
struct ApiRestrictions {
    bool enableWithdrawals = false;
    bool enableInternalTransfer = false;
    bool permitsUniversalTransfer = false;
    std::optional<bool> enableFutures;
    std::optional<bool> ipRestrict;
    std::optional<uint64_t> createTime;
};

struct BinanceKeyPermissions {
    bool futures = false;
    bool withdrawals = false;
    bool transfers = false;
    std::optional<bool> ipRestricted;
    std::optional<uint64_t> createdAtMs;  // never 0
    bool operator==(const BinanceKeyPermissions&) const = default;
};

exchange::FuturesAccount to_futures_account(RawFuturesAccount raw);

// Signed GET /fapi/v2/account through the transport; an unreadable answer
// is Unknown.
BinanceResult<exchange::FuturesAccount> fetch_binance_futures_account(const BinanceHttp& http,
                                                                      std::string_view api_key,
                                                                      const BinanceSigner& signer);

// Against the production base: the key's API restrictions from the spot API
// (straight through the client, no stops). Elsewhere: a readable futures
// account counts as futures-only.
BinanceResult<BinanceKeyPermissions> check_binance_permissions(const BinanceHttp& http,
                                                               std::string_view api_key,
                                                               const BinanceSigner& signer);

BinanceKeyCheckError key_check_rejection(uint16_t status, std::string_view body);

}  // namespace vorlo::binance
