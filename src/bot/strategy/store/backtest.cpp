/*
 * Keeps backtest runs and a ledger of tried settings in two database tables. A run is stored whole
 * as JSON text, with a few figures copied into columns so that list can show it without parsing;
 * get goes back to the text. The ledger is separate: record adds an entry and counts the distinct
 * settings hashes for that symbol and market. Both tables are pruned after an insert, and migrate
 * has to run before the other calls.
 */
#include "bot/strategy/store/backtest.h"

#include <set>

#include "bot/strategy/model/json_text.h"
#include "bot/strategy/model/read_util.h"
#include "store/store.h"

namespace vorlo::store::backtest {

namespace {

using model::opt_json;

// IF NOT EXISTS makes the script repeatable, but it also means that an edited column list does not
// reach a table that already exists. AUTOINCREMENT keeps ledger ids rising without reuse, which
// the pruning by id relies on. run_id carries no foreign key, so a ledger row can outlive its run.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS backtest_runs ("
    " id TEXT PRIMARY KEY,"
    " created_at INTEGER NOT NULL,"
    " kind TEXT NOT NULL CHECK(kind IN ('dca','grid')),"
    " name TEXT NOT NULL,"
    " symbol TEXT NOT NULL,"
    " market TEXT NOT NULL,"
    " interval TEXT NOT NULL,"
    " start_ms INTEGER NOT NULL,"
    " end_ms INTEGER NOT NULL,"
    " total_pnl_pct REAL NOT NULL,"
    " max_drawdown_pct REAL NOT NULL,"
    " closed_cycles INTEGER NOT NULL,"
    " open_at_end INTEGER NOT NULL,"
    " coverage_pct REAL,"
    " run_json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS backtest_runs_created ON backtest_runs (created_at DESC);"
    "CREATE TABLE IF NOT EXISTS backtest_ledger ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " created_at INTEGER NOT NULL,"
    " symbol TEXT NOT NULL,"
    " market TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " settings_hash TEXT NOT NULL,"
    " mode TEXT NOT NULL CHECK(mode IN ('single','multiStart')),"
    " run_id TEXT,"
    " interval TEXT NOT NULL,"
    " start_ms INTEGER NOT NULL,"
    " end_ms INTEGER NOT NULL,"
    " holdout_pct REAL,"
    " tuning_json TEXT NOT NULL,"
    " held_json TEXT);"
    "CREATE INDEX IF NOT EXISTS backtest_ledger_pair ON backtest_ledger (symbol, market, id);";

Err db_err(const std::string& message) {
    return Err{restore_check::err(message)};
}

template <class T>
Status col(const Stmt& st, int i, T& out) {
    if (auto r = st.read(i, out); !r) return db_err(r.error());
    return {};
}

// The two words must stay within the CHECK on backtest_runs.kind, or the insert is rejected.
std::string kind_of(const model::StrategyConfig& cfg) {
    return cfg.params.grid() ? "grid" : "dca";
}

// The figures of a result the run table keeps in columns.
struct ResultFigures {
    double total_pnl_pct = 0;
    double max_drawdown_pct = 0;
    uint32_t closed_cycles = 0;
    // Kept as raw JSON because only its presence matters: insert stores true when it is there and
    // not null.
    std::optional<json::Value> open_at_end;
};

Status read_figures(const json::Ctx& c, const json::Value& v, ResultFigures& out) {
    json::ObjectReader rd(c, v, "BacktestResult");
    rd.req("totalPnlPct", out.total_pnl_pct)
        .req("maxDrawdownPct", out.max_drawdown_pct)
        .req("closedCycles", out.closed_cycles)
        .opt("openAtEnd", out.open_at_end);
    return rd.finish();
}

// Reads the figures back out of the result's JSON, so the columns and run_json come from the same
// source. The status is dropped: this step never refuses a run.
ResultFigures figures_of(const Json& result) {
    ResultFigures f;
    auto v = json::from_json(result);
    (void)read_figures(json::Ctx{}, v, f);
    return f;
}

// Undoes the cast to int64_t made when binding, since SQLite integers are signed 64-bit; the round
// trip gives back the same value.
uint64_t as_u64(int64_t v) {
    return static_cast<uint64_t>(v);
}

}  // namespace

Status migrate(Db& db) {
    if (!db.exec(kSchema)) return Err{"backtest table migration failed"};
    return {};
}

void to_json(Json& j, const BacktestData& v) {
    j = Json::object();
    j["source"] = v.source;
    j["candleCount"] = v.candle_count;
    j["expectedCandles"] = opt_json(v.expected_candles);
    j["coveragePct"] = opt_json(v.coverage_pct);
    j["missingBars"] = v.missing_bars;
    j["droppedCandles"] = v.dropped_candles;
    j["requests"] = v.requests;
    j["fundingIncluded"] = v.funding_included;
    j["fundingMissingBars"] = v.funding_missing_bars;
    j["costModel"] = v.cost_model;
    j["minOrderSource"] = v.min_order_source;
    j["minOrderUsdt"] = opt_json(v.min_order_usdt);
}

Status read_json(const json::Ctx& c, const json::Value& v, BacktestData& out) {
    BacktestData d;
    json::ObjectReader rd(c, v, "BacktestData");
    rd.req("source", d.source)
        .req("candleCount", d.candle_count)
        .opt("expectedCandles", d.expected_candles)
        .opt("coveragePct", d.coverage_pct)
        .req("missingBars", d.missing_bars)
        .req("droppedCandles", d.dropped_candles)
        .req("requests", d.requests)
        .req("fundingIncluded", d.funding_included)
        .def("fundingMissingBars", d.funding_missing_bars)
        .def("costModel", d.cost_model)
        .def("minOrderSource", d.min_order_source)
        .opt("minOrderUsdt", d.min_order_usdt);
    VORLO_TRY(rd.finish());
    // Assigned only after finish has succeeded, so a failed read leaves the caller's value as it
    // was.
    out = std::move(d);
    return {};
}

void to_json(Json& j, const BacktestRun& v) {
    j = Json::object();
    j["id"] = v.id;
    j["createdAt"] = v.created_at;
    j["config"] = v.config;
    j["symbol"] = v.symbol;
    j["market"] = v.market;
    j["interval"] = v.interval;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["data"] = v.data;
    j["result"] = v.result;
    // Left out when absent, unlike the optional fields of BacktestData, which are written as null.
    if (v.holdout) j["holdout"] = *v.holdout;
}

Status read_json(const json::Ctx& c, const json::Value& v, BacktestRun& out) {
    BacktestRun r;
    json::Value result, holdout;
    bool has_holdout = false;
    json::ObjectReader rd(c, v, "BacktestRun");
    rd.req("id", r.id)
        .req("createdAt", r.created_at)
        .req("config", r.config)
        .req("symbol", r.symbol)
        .req("market", r.market)
        .req("interval", r.interval)
        .req("startMs", r.start_ms)
        .req("endMs", r.end_ms)
        .req("data", r.data)
        .custom("result", true,
                [&result](const json::Ctx& cx, const json::Value& x) -> Status {
                    // The figures are parsed only to check that they are there and well-formed,
                    // then discarded. The whole value is kept, so result fields unknown to this
                    // code survive a read and a write.
                    ResultFigures f;
                    VORLO_TRY(read_figures(cx, x, f));
                    result = x;
                    return Status{};
                })
        .custom("holdout", false, [&](const json::Ctx& cx, const json::Value& x) -> Status {
            // null counts as no holdout. Otherwise only the outer shape is checked here; the
            // content is carried along as raw JSON.
            if (x.is_null()) return Status{};
            if (!x.is_object()) return cx.invalid_type(x, "struct Holdout");
            holdout = x;
            has_holdout = true;
            return Status{};
        });
    VORLO_TRY(rd.finish());
    r.result = json::to_json(result);
    if (has_holdout) r.holdout = json::to_json(holdout);
    out = std::move(r);
    return {};
}

void to_json(Json& j, const BacktestRunSummary& v) {
    j = Json::object();
    j["id"] = v.id;
    j["createdAt"] = v.created_at;
    j["kind"] = v.kind;
    j["name"] = v.name;
    j["symbol"] = v.symbol;
    j["market"] = v.market;
    j["interval"] = v.interval;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["totalPnlPct"] = v.total_pnl_pct;
    j["maxDrawdownPct"] = v.max_drawdown_pct;
    j["closedCycles"] = v.closed_cycles;
    j["openAtEnd"] = v.open_at_end;
    j["coveragePct"] = opt_json(v.coverage_pct);
}

Status insert(Db& db, const BacktestRun& run) {
    // The full run goes into run_json, the only column get reads. A field added to the run's JSON
    // therefore needs no new column unless list has to show it.
    const std::string text = model::compact_text(Json(run));
    const auto f = figures_of(run.result);
    auto st = db.prepare(
        "INSERT INTO backtest_runs (id, created_at, kind, name, symbol, market, interval, "
        "start_ms, end_ms, total_pnl_pct, max_drawdown_pct, closed_cycles, open_at_end, "
        "coverage_pct, run_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "?14, ?15)");
    if (!st) return db_err(st.error());
    st->bind(1, run.id)
        .bind(2, static_cast<int64_t>(run.created_at))
        .bind(3, kind_of(run.config))
        .bind(4, run.config.name)
        .bind(5, run.symbol)
        .bind(6, model::text(run.market))
        .bind(7, run.interval)
        .bind(8, static_cast<int64_t>(run.start_ms))
        .bind(9, static_cast<int64_t>(run.end_ms))
        .bind(10, f.total_pnl_pct)
        .bind(11, f.max_drawdown_pct)
        .bind(12, int64_t{f.closed_cycles})
        .bind(13, f.open_at_end && !f.open_at_end->is_null())
        .bind(14, run.data.coverage_pct)
        .bind(15, text);
    // A plain INSERT: an id that is already stored breaks the primary key and comes back as an
    // error instead of replacing the earlier run.
    if (auto r = st->run(); !r) return db_err(r.error());
    // Keeps the newest kKeptRuns runs, with the id deciding between equal times. The order is the
    // same as in list, so the rows kept are the rows listed. With a limit of 2 and runs created at
    // 10, 20 and 30, the one at 10 goes; a new run older than all those kept is removed at once.
    auto prune = db.prepare(
        "DELETE FROM backtest_runs WHERE id NOT IN (SELECT id FROM backtest_runs ORDER BY "
        "created_at DESC, id DESC LIMIT ?1)");
    if (!prune) return db_err(prune.error());
    prune->bind(1, int64_t{kKeptRuns});
    if (auto r = prune->run(); !r) return db_err(r.error());
    return {};
}

Result<std::vector<BacktestRunSummary>> list(Db& db) {
    auto st = db.prepare(
        "SELECT id, created_at, kind, name, symbol, market, interval, start_ms, end_ms, "
        "total_pnl_pct, max_drawdown_pct, closed_cycles, open_at_end, coverage_pct FROM "
        "backtest_runs ORDER BY created_at DESC, id DESC LIMIT ?1");
    if (!st) return db_err(st.error());
    st->bind(1, int64_t{kKeptRuns});
    std::vector<BacktestRunSummary> out;
    for (;;) {
        auto row = st->step();
        if (!row) return db_err(row.error());
        // step has three outcomes: an error, a row, or false at the end of the rows.
        if (!*row) break;
        BacktestRunSummary s;
        int64_t created = 0, start = 0, end = 0, closed = 0, open = 0;
        // The indices follow the order of the SELECT above, so the two have to change together.
        VORLO_TRY(col(*st, 0, s.id));
        VORLO_TRY(col(*st, 1, created));
        VORLO_TRY(col(*st, 2, s.kind));
        VORLO_TRY(col(*st, 3, s.name));
        VORLO_TRY(col(*st, 4, s.symbol));
        VORLO_TRY(col(*st, 5, s.market));
        VORLO_TRY(col(*st, 6, s.interval));
        VORLO_TRY(col(*st, 7, start));
        VORLO_TRY(col(*st, 8, end));
        VORLO_TRY(col(*st, 9, s.total_pnl_pct));
        VORLO_TRY(col(*st, 10, s.max_drawdown_pct));
        VORLO_TRY(col(*st, 11, closed));
        VORLO_TRY(col(*st, 12, open));
        VORLO_TRY(col(*st, 13, s.coverage_pct));
        s.created_at = as_u64(created);
        s.start_ms = as_u64(start);
        s.end_ms = as_u64(end);
        s.closed_cycles = static_cast<uint32_t>(as_u64(closed));
        s.open_at_end = open != 0;
        out.push_back(std::move(s));
    }
    return out;
}

// Tells three cases apart: an empty optional when the id is unknown, "backtestRunUnreadable" when
// the row exists but its text cannot be turned into a run, and a database error when the query
// itself fails.
Result<std::optional<BacktestRun>> get(Db& db, const std::string& id) {
    auto st = db.prepare("SELECT run_json FROM backtest_runs WHERE id = ?1");
    if (!st) return db_err(st.error());
    st->bind(1, id);
    auto row = st->step();
    if (!row) return db_err(row.error());
    if (!*row) return std::optional<BacktestRun>{};
    std::string text;
    if (!st->read(0, text)) return Err{"backtestRunUnreadable"};
    auto run = json::read_text<BacktestRun>(text);
    if (!run) return Err{"backtestRunUnreadable"};
    return std::optional<BacktestRun>(std::move(*run));
}

Result<bool> delete_run(Db& db, const std::string& id) {
    auto st = db.prepare("DELETE FROM backtest_runs WHERE id = ?1");
    if (!st) return db_err(st.error());
    st->bind(1, id);
    if (auto r = st->run(); !r) return db_err(r.error());
    // changes() reports on the latest write of the connection, so it must be read before another
    // statement runs. False means that no run had this id.
    return db.changes() != 0;
}

// Clears the saved runs and returns how many there were. The ledger is left alone, so the count of
// tried settings does not start over when the runs are deleted.
Result<uint64_t> delete_all(Db& db) {
    auto st = db.prepare("DELETE FROM backtest_runs");
    if (!st) return db_err(st.error());
    if (auto r = st->run(); !r) return db_err(r.error());
    return static_cast<uint64_t>(db.changes());
}

Status append_ledger(Db& db, const LedgerEntry& e) {
    const std::string tuning = model::compact_text(e.tuning);
    std::optional<std::string> held;
    // Without a held-aside part the optional stays empty and held_json is stored as NULL.
    if (e.held) held = model::compact_text(*e.held);
    auto st = db.prepare(
        "INSERT INTO backtest_ledger (created_at, symbol, market, kind, settings_hash, mode, "
        "run_id, interval, start_ms, end_ms, holdout_pct, tuning_json, held_json) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!st) return db_err(st.error());
    // Symbol, market and kind are taken from the entry's configuration, so they cannot disagree
    // with it. The mode must be "single" or "multiStart", or the table's CHECK rejects the row.
    st->bind(1, e.created_at)
        .bind(2, e.config.symbol)
        .bind(3, model::text(e.config.market))
        .bind(4, kind_of(e.config))
        .bind(5, e.settings_hash)
        .bind(6, e.mode)
        .bind(7, e.run_id)
        .bind(8, e.interval)
        .bind(9, e.start_ms)
        .bind(10, e.end_ms)
        .bind(11, e.holdout_pct)
        .bind(12, tuning)
        .bind(13, held);
    if (auto r = st->run(); !r) return db_err(r.error());
    // Pruned by id, that is by order of insertion and not by created_at. The limit covers the
    // whole ledger, so many entries for one symbol can push out older ones of another.
    auto prune = db.prepare(
        "DELETE FROM backtest_ledger WHERE id NOT IN (SELECT id FROM backtest_ledger ORDER BY "
        "id DESC LIMIT ?1)");
    if (!prune) return db_err(prune.error());
    prune->bind(1, int64_t{kKeptLedgerRows});
    if (auto r = prune->run(); !r) return db_err(r.error());
    return {};
}

// Returns one hash per ledger row, repeats included and in no promised order; record removes the
// repeats. Only rows that pruning has left are seen.
Result<std::vector<std::string>> tried_settings(Db& db, const std::string& symbol,
                                                const std::string& market) {
    auto st =
        db.prepare("SELECT settings_hash FROM backtest_ledger WHERE symbol = ?1 AND market = ?2");
    if (!st) return db_err(st.error());
    st->bind(1, symbol).bind(2, market);
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return db_err(row.error());
        if (!*row) break;
        std::string h;
        VORLO_TRY(col(*st, 0, h));
        out.push_back(std::move(h));
    }
    return out;
}

// Appends first and counts afterwards, so the settings just tried are included: stored hashes a
// and b plus a new a give 2. The market goes through model::text both here and in append_ledger,
// which is what makes the query match the stored rows. If the append fails, nothing is counted and
// its error is returned.
Result<uint32_t> record(Db& db, const LedgerEntry& e) {
    VORLO_TRY(append_ledger(db, e));
    VORLO_ASSIGN_OR_RETURN(auto hashes, tried_settings(db, e.config.symbol,
                                                       std::string(model::text(e.config.market))));
    return static_cast<uint32_t>(std::set<std::string>(hashes.begin(), hashes.end()).size());
}

}  // namespace vorlo::store::backtest
