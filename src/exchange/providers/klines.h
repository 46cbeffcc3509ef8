#pragma once
// Candle and funding-rate history from Binance's public market data.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/providers/binance_http.h"
#include "platform/http.h"
#include "platform/json_value.h"
#include "platform/result.h"

namespace vorlo::binance {

struct Kline {
    uint64_t open_time_ms = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    uint64_t close_time_ms = 0;
    bool operator==(const Kline&) const = default;
};

struct FundingRow {
    uint64_t time_ms = 0;
    double rate = 0;
    bool operator==(const FundingRow&) const = default;
};

// A one-minute klines GET (not sent) on the futures or the spot base; the
// limit is capped at 500. A symbol that is not a plain Binance symbol gives
// "binanceSymbolInvalid".
Result<http::Request> klines_request(const BinanceBases& bases, bool futures,
                                     std::string_view symbol, std::optional<uint64_t> start_ms,
                                     uint16_t limit);

// Candles whose close time is at most `bound_ms`; errors are plain texts.
Result<std::vector<Kline>> parse_klines(const json::Value& reply, uint64_t bound_ms);

Result<http::Request> funding_request_limit(const BinanceBases& bases, std::string_view symbol,
                                            uint64_t start_ms, uint64_t end_ms, uint32_t limit);
Result<std::vector<FundingRow>> fetch_funding_limit(http::Transport& client,
                                                    const BinanceBases& bases,
                                                    std::string_view symbol, uint64_t start_ms,
                                                    uint64_t end_ms, uint32_t limit);

}  // namespace vorlo::binance
