#pragma once
// The closed-trade row of a paper close, and the same with the funding paid
// or received over the hold.
#include <cstdint>
#include <string_view>

#include "bot/engine/pnl.h"
#include "store/trades.h"

namespace vorlo::bot::engine {

using store::TradeRecord;

// Funding over a paper hold: the sum is known, could not be read, or the
// position carries none.
enum class FundingStatus : uint8_t { Known = 0, Unreadable = 1, None = 2 };

TradeRecord trade_record(const OpenPosition& p, std::string_view reason, double exit_price,
                         uint64_t closed_at);

// `funding_sum` is the sum of the funding rates (fractions) over the hold,
// read only with FundingStatus::Known.
TradeRecord paper_trade_record(const OpenPosition& p, std::string_view reason, double exit_price,
                               uint64_t closed_at, FundingStatus status, double funding_sum);

}  // namespace vorlo::bot::engine
