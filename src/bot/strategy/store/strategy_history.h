#pragma once
// The read-only history of the strategy tables: cycles, fills, open and
// recent orders, equity samples and each bot's tail figures. Each runs on the
// connection the strategy store runner hands it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/model/orders.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

struct CycleRow {
    std::string bot_id;                          // "botId"
    uint32_t seq = 0;                            // "seq"
    int64_t opened_at = 0;                       // "openedAt"
    std::optional<int64_t> closed_at;            // "closedAt"
    std::optional<std::string> exit_reason;      // "exitReason"
    double anchor_price = 0;                     // "anchorPrice"
    double size_factor = 0;                      // "sizeFactor"
    std::optional<double> avg_entry;             // "avgEntry"
    std::optional<double> max_notional;          // "maxNotional"
    std::optional<uint32_t> so_filled;           // "soFilled"
    std::optional<uint32_t> grid_closing_fills;  // "gridClosingFills"
    double realized_quote = 0;                   // "realizedQuote"
    double fees_quote = 0;                       // "feesQuote"
    double funding_quote = 0;                    // "fundingQuote"
    std::optional<double> pnl_pct_budget;        // "pnlPctBudget"
    std::optional<double> max_adverse_pct;       // "maxAdversePct"
    bool funding_unknown = false;                // "fundingUnknown"
};
void to_json(Json& j, const CycleRow& v);

struct FillRow {
    uint32_t seq = 0;           // "seq"
    std::string client_id;      // "clientId"
    int64_t ts = 0;             // "ts"
    double price = 0;           // "price"
    double qty = 0;             // "qty"
    std::string liquidity;      // "liquidity"
    double fee_quote = 0;       // "feeQuote"
    double realized_quote = 0;  // "realizedQuote"
    std::string kind;           // "kind"
};
void to_json(Json& j, const FillRow& v);

struct OrderRow {
    uint32_t seq = 0;                      // "seq"
    bot::strategy::model::SimOrder order;  // "order"
    int64_t updated_at = 0;                // "updatedAt"
};
void to_json(Json& j, const OrderRow& v);

struct EquityRow {
    int64_t ts = 0;       // "ts"
    double equity = 0;    // "equity"
    double margin = 0;    // "margin"
    double reserved = 0;  // "reserved"
};
void to_json(Json& j, const EquityRow& v);

struct BotTailRow {
    std::string bot_id;
    double worst_adverse_pct = 0;  // never above 0
    uint32_t liquidations = 0;
    int64_t longest_cycle_ms = 0;
    std::optional<int64_t> open_since;
    double maker_notional = 0;
};

// A bot's newest cycles and fills, read through the bot's key and index
// rather than the whole table (?1 the bot, ?2 the limit).
extern const std::string kCyclesOfBotSql;
extern const std::string kFillsOfBotSql;
// Newest "opened_at" first (ties: higher seq); every bot without an id.
Result<std::vector<CycleRow>> list_cycles(Db& db, const std::optional<std::string>& bot_id,
                                          uint32_t limit);
// Every cycle in that order (of one opening time and seq, the first stored
// first), read a page at a time for the reads that take long; `between` runs
// between two pages.
Result<std::vector<CycleRow>> every_cycle(Db& db, const std::optional<std::string>& bot_id,
                                          const trades::Between& between = {});
Result<CycleRow> cycle_row(const Stmt& row);
// Newest first (ties: the later-inserted first).
Result<std::vector<FillRow>> list_fills(Db& db, const std::optional<std::string>& bot_id,
                                        uint32_t limit);
// The bot's open orders, then its 50 most recently updated others; rows
// that do not read are passed over.
Result<std::vector<OrderRow>> list_orders(Db& db, const std::string& bot_id);
// Oldest first, from `since_ms` on.
Result<std::vector<EquityRow>> list_equity(Db& db, const std::string& bot_id, int64_t since_ms);
// One row per bot with cycles or maker fills, by bot id; the tables are read
// a page at a time.
Result<std::vector<BotTailRow>> bot_tails(Db& db, const trades::Between& between = {});

}  // namespace vorlo::store::strategy
