#pragma once
// Sorted lists of the USDT-quoted Binance symbols that are trading:
// perpetual futures or spot pairs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/providers/binance_http.h"
#include "platform/result.h"

namespace vorlo::binance {

// The reader's error for an unreadable answer.
Result<std::vector<std::string>> parse_usdt_symbols(std::string_view body, bool futures);

// The whole exchange-information answer (futures: every symbol, with the
// rules of each); none when the request fails.
std::optional<std::string> fetch_exchange_info(const BinanceHttp& http, bool futures);

// None when the request or the reading fails.
std::optional<std::vector<std::string>> fetch_binance_usdt_symbols(const BinanceHttp& http,
                                                                   bool futures);

}  // namespace vorlo::binance
