#pragma once
// The foreign-fill scan: one pass over the trades of the Binance futures
// account since the last position, deciding trade by trade who made it: the
// system (its own-order book, its client ids, its conditional orders), the
// exchange (auto-close, auto-deleveraging, settlement) or somebody else. It
// only reads the account; the one thing it writes is the own-order book.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/model.h"
#include "exchange/own_orders.h"
#include "exchange/providers/binance_http.h"
#include "exchange/providers/binance_income.h"
#include "exchange/providers/binance_sign.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::exchange {

// A trade on the account that the system did not make.
struct ForeignFill {
    std::string symbol;
    int64_t tradeId = 0;
    int64_t orderId = 0;  // 0 when the trade could not be read
    std::string side;     // "BUY", "SELL", or "" when the trade could not be read
    double qty = 0;
    double price = 0;
    uint64_t timeMs = 0;      // the commission row's time
    uint64_t detectedMs = 0;  // exchange clock at the start of the pass
    bool operator==(const ForeignFill&) const = default;
};
Json to_json(const ForeignFill& f);
Status read_json(const json::Ctx& c, const json::Value& v, ForeignFill& f);

// The scan position and the trades judged in the last 11 minutes up to it.
struct ScanCursor {
    std::optional<uint64_t> cursorMs;
    std::vector<std::pair<std::string, uint64_t>> seen;  // ("BTCUSDT:123", timeMs)
    bool operator==(const ScanCursor&) const = default;
};
Json to_json(const ScanCursor& c);
Status read_json(const json::Ctx& c, const json::Value& v, ScanCursor& out);

struct ScanResult {
    std::optional<BinanceKeyCheckError> error;
    std::vector<ForeignFill> fills;
};

// Conditional orders the system holds outside the book: (symbol, algo id).
using KnownAlgo = std::pair<std::string, int64_t>;

// An order this install's records hold outside the book (a position's
// entry, a mirror's fill), with the client id it went out under when known.
struct RecordedOrder {
    std::string symbol;
    int64_t orderId = 0;
    std::optional<std::string> clientId;
};

// Whether the watch reads the fills of the venue `exchange_id` names (the
// Binance account's only).
bool watches_venue(std::string_view exchange_id);

// What this install's records say of its own orders, beside the book. An
// id of our shape proves nothing: a second install on the account sends
// its entries under the very same client ids.
struct OwnRecords {
    std::vector<RecordedOrder> orders;
    // This install sent an order under the client id (as the venue holds
    // it); none knows of no such order.
    std::function<bool(std::string_view)> sent;
};

// One signed Binance read with the account's key.
class Reader {
  public:
    // Borrows the key and the signer's secret for one pass.
    Reader(const binance::BinanceHttp& http, std::string base, std::string_view api_key,
           binance::BinanceSigner signer)
        : http_(http), base_(std::move(base)), api_key_(api_key), signer_(signer) {}
    ExResult<std::string> get(std::string_view path, std::string_view query) const;
    // The exchange clock (local + offset, never below 0).
    uint64_t now_ms() const { return http_.now_ms(); }

  private:
    const binance::BinanceHttp& http_;
    std::string base_;
    std::string_view api_key_;
    binance::BinanceSigner signer_;
};

inline constexpr uint32_t kIncomePageLimit = 1000;
inline constexpr uint32_t kIncomePages = 10;

struct CommissionPage {
    std::vector<binance::CommissionRow> rows;
    bool complete = true;
};
ExResult<CommissionPage> read_commissions(const Reader& r, uint64_t start_ms, uint64_t end_ms);

struct Verdict {
    enum class Who : uint8_t { Own, Exchange, Foreign };
    Who who = Who::Foreign;
    std::optional<ForeignFill> fill;  // Foreign only
};
// A fill is the system's when its order is one this install got back or
// found (the book, `records`), or, where the answer was lost, went out
// under a client id it sent with no other order known under that id; or
// when one of its conditional orders became that order.
ExResult<Verdict> judge(const Reader& r, const binance::CommissionRow& row, uint64_t now_ms,
                        OwnOrders& book, const std::vector<KnownAlgo>& known,
                        const OwnRecords& records);

// One pass; failures are reported in the result, never thrown.
ScanResult scan(const Reader& r, ScanCursor& cursor, OwnOrders& book,
                const std::vector<KnownAlgo>& known, const OwnRecords& records, uint64_t now_ms);

}  // namespace vorlo::exchange
