#pragma once
// The exchange façade's records and its one error type, shared by Binance
// and the unified-client venues, with the page's wording of that error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/account.h"
#include "exchange/providers/binance_error.h"
#include "exchange/providers/binance_fills.h"
#include "exchange/providers/binance_parse.h"
#include "exchange/providers/binance_rules.h"
#include "platform/json.h"

namespace vorlo::exchange {

// Every account and order operation of the façade fails with this.
using BinanceKeyCheckError = binance::BinanceKeyCheckError;
using ErrKind = BinanceKeyCheckError::Kind;
template <class T>
using ExResult = binance::BinanceResult<T>;
using ExStatus = binance::BinanceResult<void>;

// Records passed through unchanged from the Binance client.
using binance::OpenOrder;
using binance::OrderFill;  // orderId, avgPrice, executedQty
using binance::OrderState;
using binance::RecentOrder;
using binance::SymbolRules;
using binance::TradeSide;
using binance::UserTrade;
// The fills of a trade summed, and a quantity cut in market-sized parts.
using binance::close_parts;
using binance::FillSummary;
using binance::summarize_fills;

// Public price status of one exchange and symbol. Absent values are null.
struct ExchangeStatus {
    bool healthy = false;
    std::optional<uint32_t> latencyMs;
    std::optional<double> spotPrice;
    std::optional<double> futuresPrice;
    bool operator==(const ExchangeStatus&) const = default;
};
Json to_json(const ExchangeStatus& s);

// One exchange of the provider table as the page lists it. "venue" is the
// venue capability view (compact JSON), left out when there is none.
struct ExchangeInfo {
    std::string id;
    std::string name;
    bool supportsFutures = false;
    bool supportsSpot = false;
    std::optional<Json> venue;
    bool operator==(const ExchangeInfo&) const = default;
};
Json to_json(const ExchangeInfo& i);

// A placed stop or take-profit: its protective order id (the algo id on
// Binance, the venue's numeric id elsewhere) and the trigger price the
// exchange reported back (none when unreadable or not above 0).
struct ProtectivePlacement {
    int64_t id = 0;
    std::optional<double> trigger;
    bool operator==(const ProtectivePlacement&) const = default;
};

// A protective order read back: the status in Binance words ("NEW",
// "FINISHED", "CANCELED", ...) and the trigger price.
struct ProtectiveStatus {
    std::string status;
    std::optional<double> trigger;
    bool operator==(const ProtectiveStatus&) const = default;
};

// A protective order found again: by the ticket it was placed under, or
// among the symbol's resting orders. `id` is what a position keeps for it
// (the algo id on Binance, the ticket elsewhere), `order_id` the venue's own
// id of the resting order where a cancel of exactly it needs that.
struct FoundProtective {
    int64_t id = 0;
    bool take_profit = false;
    std::string status;  // "NEW" while it rests
    std::optional<double> trigger;
    std::string order_id;
    // The client id as the venue holds it; empty where it holds none.
    std::string client_id;
    // It closes a long (it sells); where the venue does not tell, the side
    // asked for.
    bool closes_long = false;
    bool operator==(const FoundProtective&) const = default;
};

// What putting the system's own resting protective orders in order left:
// the one kept (none when none rested at the trigger) and how many others
// were cancelled.
struct KeptProtective {
    std::optional<int64_t> id;
    size_t cancelled = 0;
};

// The close-position stop (or take-profit) resting on one side of a symbol,
// and whether it is the system's own (its client id names a ticket this
// install made, or its id is one the system kept); another's otherwise: the
// user's, put in on the exchange's own page, or another install's.
struct RestingClose {
    FoundProtective order;
    bool own = false;
};

// How a stop moved to breakeven is carried out on a venue.
enum class BreakevenMove : uint8_t { SeparateOrders, SingleAction, AppOnly };

// Closing every position of one account: symbols in the account's order.
struct CloseAllReport {
    std::vector<std::string> closed;
    std::vector<std::string> cleanup_failed;  // closed, open orders left
    std::vector<std::pair<std::string, BinanceKeyCheckError>> failed;
};

// Diagnostic text: the variant name, with code and quoted message in braces
// for the two variants that carry them (Rejected { code: -2013, msg: "..." }).
std::string debug_text(const BinanceKeyCheckError& e);

// The page's wording: "binanceKeyRejected|…" (key_rejected),
// "binanceUnreachable", "binanceRefused|{code}: {msg}", "binanceRateLimited",
// "binanceUnconfirmed". Texts from the exchange and the label are cleaned of
// "|" and control characters so the page can always split the code.
std::string explain(const BinanceKeyCheckError& e, std::string_view label);
// "binanceKeyRejected|key \"{label}\" · {detail}".
std::string key_rejected(const BinanceKeyCheckError& e, std::string_view label);

// The façade's own refusal (Rejected, code 0, the given message).
inline BinanceKeyCheckError refusal(std::string msg) {
    return BinanceKeyCheckError::rejected(0, std::move(msg));
}
inline bool is_rejected(const BinanceKeyCheckError& e, int64_t code) {
    return e.is(ErrKind::Rejected) && e.code == code;
}
// Binance holds one close-position stop and one take-profit per side of a
// symbol and refuses another with -4130: the refusal says one rests there
// (ExchangeManager::resting_close reads which), never that none can.
inline bool closing_order_rests(const BinanceKeyCheckError& e) {
    return is_rejected(e, -4130);
}

// Binance's refusal of a client order id that names an order already there;
// the unified-client venues give their own answers of that kind this code.
inline constexpr int64_t kDuplicateClientIdCode = -4116;
// The venue refused the order because one under its client id exists: proof
// that an order went in under the id, not that none did.
inline bool is_duplicate_client_id(const BinanceKeyCheckError& e) {
    return is_rejected(e, kDuplicateClientIdCode);
}

}  // namespace vorlo::exchange
