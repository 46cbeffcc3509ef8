#pragma once
// Statements of the base schema that belong to no single module.
namespace vorlo::store::schema {

inline constexpr const char* kTradesTable =
    "CREATE TABLE IF NOT EXISTS trades ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " signal_id TEXT NOT NULL,"
    " bot_kind TEXT NOT NULL,"
    " exchange_id TEXT NOT NULL DEFAULT 'binance',"
    " symbol TEXT NOT NULL,"
    " direction TEXT NOT NULL,"
    " entry REAL NOT NULL,"
    " exit REAL NOT NULL,"
    " leverage INTEGER NOT NULL,"
    " capital REAL NOT NULL,"
    " pnl_pct REAL NOT NULL,"
    " pnl_quote REAL NOT NULL,"
    " exit_reason TEXT NOT NULL,"
    " fr_at_open REAL,"
    " ld_at_open REAL,"
    " opened_at INTEGER NOT NULL,"
    " closed_at INTEGER NOT NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_trades_closed_at ON trades (closed_at DESC);"
    // The start reads only recently opened trades: without it, every one.
    "CREATE INDEX IF NOT EXISTS idx_trades_opened_at ON trades (opened_at);";

// Columns added after the first release, in the order they were added.
inline constexpr const char* kTradeColumnAdds[] = {
    "ALTER TABLE trades ADD COLUMN exchange_id TEXT NOT NULL DEFAULT 'binance'",
    "ALTER TABLE trades ADD COLUMN unlevered_net_pct REAL",
    "ALTER TABLE trades ADD COLUMN live INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE trades ADD COLUMN fill_entry REAL",
    "ALTER TABLE trades ADD COLUMN fill_exit REAL",
    "ALTER TABLE trades ADD COLUMN commission_usdt REAL",
    "ALTER TABLE trades ADD COLUMN sizing_mode TEXT NOT NULL DEFAULT 'fixed'",
    "ALTER TABLE trades ADD COLUMN risk_pct REAL",
    "ALTER TABLE trades ADD COLUMN notional_usdt REAL",
    "ALTER TABLE trades ADD COLUMN effective_leverage REAL",
    "ALTER TABLE trades ADD COLUMN risk_capped INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE trades ADD COLUMN veto_reason_code TEXT",
    "ALTER TABLE trades ADD COLUMN veto_reason_text TEXT",
    "ALTER TABLE trades ADD COLUMN tp_target TEXT",
    "ALTER TABLE trades ADD COLUMN tp_fallback_from TEXT",
    "ALTER TABLE trades ADD COLUMN funding_pct REAL",
    "ALTER TABLE trades ADD COLUMN funding_missing INTEGER NOT NULL DEFAULT 0",
};

inline constexpr const char* kMetaTable =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

}  // namespace vorlo::store::schema
