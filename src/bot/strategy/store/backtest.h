#pragma once
// The backtest tables: finished single backtests (the newest 50 kept) and
// the ledger of every backtest tried, from which the number of distinct
// settings tried on a symbol and market is counted. Every operation runs on
// the connection StoreManager::backtests hands it; database failures come
// back as the database's own message.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/strategy/model/config.h"
#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "store/db.h"

namespace vorlo::store::backtest {

namespace model = bot::strategy::model;

inline constexpr uint32_t kKeptRuns = 50;
inline constexpr uint32_t kKeptLedgerRows = 5000;

// Creates both tables and their indexes; "backtest table migration failed".
Status migrate(Db& db);

// How complete and how costed the history behind a run was.
struct BacktestData {
    std::string source;                        // "source"
    uint64_t candle_count = 0;                 // "candleCount"
    std::optional<uint64_t> expected_candles;  // "expectedCandles"
    std::optional<double> coverage_pct;        // "coveragePct"
    uint64_t missing_bars = 0;                 // "missingBars"
    uint32_t dropped_candles = 0;              // "droppedCandles"
    uint32_t requests = 0;                     // "requests"
    bool funding_included = false;             // "fundingIncluded"
    uint64_t funding_missing_bars = 0;         // "fundingMissingBars": 0 when missing
    uint32_t cost_model = 0;                   // "costModel": 0 when missing
    std::string min_order_source;              // "minOrderSource": empty when missing
    std::optional<double> min_order_usdt;      // "minOrderUsdt"
};
void to_json(Json& j, const BacktestData& v);
Status read_json(const json::Ctx& c, const json::Value& v, BacktestData& out);

// One stored backtest. The result and the held-aside test are the backtest
// subsystem's records, carried whole; of the result the store reads
// "totalPnlPct", "maxDrawdownPct", "closedCycles" and whether "openAtEnd"
// holds a cycle.
struct BacktestRun {
    std::string id;                                         // "id"
    uint64_t created_at = 0;                                // "createdAt"
    model::StrategyConfig config;                           // "config"
    std::string symbol;                                     // "symbol"
    model::MarketKind market = model::MarketKind::Futures;  // "market"
    std::string interval;                                   // "interval"
    uint64_t start_ms = 0;                                  // "startMs"
    uint64_t end_ms = 0;                                    // "endMs"
    BacktestData data;                                      // "data"
    Json result;                                            // "result"
    std::optional<Json> holdout;                            // "holdout": left out when none
};
void to_json(Json& j, const BacktestRun& v);
Status read_json(const json::Ctx& c, const json::Value& v, BacktestRun& out);

// One line of the run list, from the columns alone.
struct BacktestRunSummary {
    std::string id;
    uint64_t created_at = 0;
    std::string kind, name, symbol, market, interval;
    uint64_t start_ms = 0, end_ms = 0;
    double total_pnl_pct = 0, max_drawdown_pct = 0;
    uint32_t closed_cycles = 0;
    bool open_at_end = false;
    std::optional<double> coverage_pct;
};
void to_json(Json& j, const BacktestRunSummary& v);

// Stores the run, then keeps the newest 50.
Status insert(Db& db, const BacktestRun& run);
Result<std::vector<BacktestRunSummary>> list(Db& db);
// None when no run has the id; "backtestRunUnreadable" for a stored text that
// does not read.
Result<std::optional<BacktestRun>> get(Db& db, const std::string& id);
Result<bool> delete_run(Db& db, const std::string& id);
Result<uint64_t> delete_all(Db& db);

// One backtest tried.
struct LedgerEntry {
    model::StrategyConfig config;
    std::string settings_hash;
    std::string mode;  // "single" or "multiStart"
    std::optional<std::string> run_id;
    std::string interval;
    int64_t start_ms = 0, end_ms = 0;
    std::optional<double> holdout_pct;
    Json tuning;               // the tuning period's result
    std::optional<Json> held;  // the held-aside period's result
    int64_t created_at = 0;
};
// Writes the row and keeps the newest 5000 of all symbols.
Status append_ledger(Db& db, const LedgerEntry& e);
// The settings hash of every row of the symbol and market.
Result<std::vector<std::string>> tried_settings(Db& db, const std::string& symbol,
                                                const std::string& market);
// The record operation: the row, then the distinct settings tried on the
// entry's symbol and market (at least 1).
Result<uint32_t> record(Db& db, const LedgerEntry& e);

}  // namespace vorlo::store::backtest
