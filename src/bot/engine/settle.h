#pragma once
// The trade record of a closed live position, from its real fills or from
// the prices the caller knew.
#include <cstdint>
#include <string_view>

#include "bot/model/open_position.h"
#include "store/trades.h"

namespace vorlo::bot::engine {

struct LiveFillSummary {
    bool fees_in_usdt = false;
    double fees = 0;
    double entry_price = 0;
    double exit_price = 0;
    double quantity = 0;
    bool own_fill = false;  // the exit price is a real fill price
};

store::TradeRecord live_trade_record(const model::OpenPosition& p, const LiveFillSummary& s,
                                     std::string_view reason, uint64_t closed_at);
store::TradeRecord key_reset_book_record(const model::OpenPosition& p, uint64_t closed_at);

// The summary when the account's trades cannot tell: the position's entry
// and quantity, the given exit blended with an earlier partial take.
LiveFillSummary fallback_summary(const model::OpenPosition& p, double exit_price, bool own_fill);

// First moment of the trade search: openedAt − 60 s, not below 0.
uint64_t settle_search_start(const model::OpenPosition& p);

}  // namespace vorlo::bot::engine
