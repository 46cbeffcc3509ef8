#pragma once
// Public market data as the rest of the system reads it: candles, funding,
// number texts of answers, and the table of exchanges and their price
// sources. The providers behind it stay inside the exchange layer.
#include <string_view>

#include "exchange/providers/binance_http.h"
#include "exchange/providers/binance_num.h"
#include "exchange/providers/klines.h"
#include "exchange/providers/price_table.h"

namespace vorlo::exchange {

using binance::BinanceBases;
using binance::BinanceHttp;
using binance::ExchangeSpec;
using binance::fetch_funding_limit;
using binance::FundingRow;
using binance::kFuturesProductionBase;
using binance::Kline;
using binance::klines_request;
using binance::kSpotBase;
using binance::number_or_text;
using binance::parse_klines;

// The exchange's row of the table (its markets and price sources), or none.
inline const ExchangeSpec* exchange_spec(std::string_view id) {
    return binance::find(id);
}

}  // namespace vorlo::exchange
