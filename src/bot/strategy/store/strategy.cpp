/*
 * Writes what one tick changed about a bot (its row, cycles, orders, fills and equity samples) to
 * SQLite, and rebuilds bots, cycles, paper venues and price feeds from those tables. persist opens
 * the transaction and persist_rows fills it, bot row first, through the upsert helpers.
 * load_restore goes the other way: the bots it reads decide which orders and cursors it looks up,
 * and later passes list rows whose stored text does not read. migrate has to run before the rest,
 * since the statements are prepared against its tables. A bot is rebuilt from its config and
 * runtime JSON plus a few columns; the other columns repeat config values.
 */
#include "bot/strategy/store/strategy.h"

#include "bot/strategy/model/json_text.h"
#include "store/store.h"

namespace vorlo::store::strategy {

namespace {

using model::MarketKind;
using model::text;

// IF NOT EXISTS leaves a table that is already there as it is, so a column or CHECK edited here
// reaches new databases only. The CHECK on kind admits two words, so a further kind of bot fails
// on insert until the table itself is rebuilt. Only strategy_cycles declares a reference to
// strategy_bots; orders, fills and equity carry a plain bot_id, so the schema does not tie their
// rows to an existing bot.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS strategy_bots ("
    " id TEXT PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK(kind IN ('dca','grid')),"
    " name TEXT NOT NULL,"
    " exchange_id TEXT NOT NULL,"
    " market TEXT NOT NULL,"
    " symbol TEXT NOT NULL,"
    " side TEXT NOT NULL,"
    " config_json TEXT NOT NULL,"
    " runtime_json TEXT NOT NULL DEFAULT '{}',"
    " run_state TEXT NOT NULL,"
    " budget REAL NOT NULL,"
    " realized_quote REAL NOT NULL DEFAULT 0,"
    " peak_equity REAL NOT NULL,"
    " cycles_done INTEGER NOT NULL DEFAULT 0,"
    " dead_reason TEXT,"
    " paper INTEGER NOT NULL DEFAULT 1 CHECK(paper = 1),"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL,"
    " archived_at INTEGER);"
    "CREATE TABLE IF NOT EXISTS strategy_cycles ("
    " bot_id TEXT NOT NULL REFERENCES strategy_bots(id),"
    " seq INTEGER NOT NULL,"
    " opened_at INTEGER NOT NULL,"
    " closed_at INTEGER,"
    " exit_reason TEXT,"
    " anchor_price REAL NOT NULL,"
    " size_factor REAL NOT NULL,"
    " avg_entry REAL,"
    " max_qty REAL,"
    " max_notional REAL,"
    " so_filled INTEGER,"
    " grid_closing_fills INTEGER,"
    " realized_quote REAL NOT NULL DEFAULT 0,"
    " fees_quote REAL NOT NULL DEFAULT 0,"
    " funding_quote REAL NOT NULL DEFAULT 0,"
    " pnl_pct_budget REAL,"
    " max_adverse_pct REAL,"
    " funding_unknown INTEGER NOT NULL DEFAULT 0,"
    " state_json TEXT,"
    " PRIMARY KEY (bot_id, seq));"
    "CREATE INDEX IF NOT EXISTS idx_strategy_cycles_closed ON strategy_cycles (closed_at);"
    "CREATE TABLE IF NOT EXISTS strategy_orders ("
    " client_id TEXT PRIMARY KEY,"
    " bot_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL,"
    " role TEXT NOT NULL,"
    " side TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " price REAL,"
    " qty REAL NOT NULL,"
    " state TEXT NOT NULL,"
    " active_from_leg INTEGER NOT NULL DEFAULT 0,"
    " exchange_order_id TEXT,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_strategy_orders_open ON strategy_orders (bot_id, state);"
    "CREATE TABLE IF NOT EXISTS strategy_fills ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " client_id TEXT NOT NULL,"
    " bot_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL,"
    " ts INTEGER NOT NULL,"
    " price REAL NOT NULL,"
    " qty REAL NOT NULL,"
    " liquidity TEXT NOT NULL,"
    " fee_quote REAL NOT NULL,"
    " realized_quote REAL NOT NULL,"
    " kind TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_strategy_fills_bot ON strategy_fills (bot_id, ts);"
    "CREATE TABLE IF NOT EXISTS strategy_equity ("
    " bot_id TEXT NOT NULL,"
    " ts INTEGER NOT NULL,"
    " equity_quote REAL NOT NULL,"
    " margin_quote REAL NOT NULL,"
    " reserved_quote REAL NOT NULL,"
    " PRIMARY KEY (bot_id, ts));"
    "CREATE TABLE IF NOT EXISTS strategy_cursors ("
    " exchange_id TEXT NOT NULL,"
    " market TEXT NOT NULL,"
    " symbol TEXT NOT NULL,"
    " last_close_ms INTEGER NOT NULL,"
    " last_close REAL NOT NULL,"
    " PRIMARY KEY (exchange_id, market, symbol));";

// The message goes through restore_check::err first. Fixed texts such as "no bot" are built with
// Err directly and do not.
Err db_err(const std::string& message) {
    return Err{restore_check::err(message)};
}

// Database times are signed; the model's are unsigned and never that large.
int64_t as_i64(uint64_t v) {
    // A value above 2^63 - 1 would come out negative.
    return static_cast<int64_t>(v);
}

// A budget that is zero, negative or NaN fails the test and gives 0, which keeps infinities and
// NaN from the division out of the percent columns. 25 on a budget of 1000 gives 2.5.
double pct_of_budget(double v, double budget) {
    return budget > 0 ? v / budget * 100 : 0;
}

// Writes one cycle under its bot and seq. The first write fixes opened_at, anchor_price and
// size_factor: the update list omits them, so later writes of the same cycle change only its
// progress and outcome columns.
Status upsert_cycle(Db& db, const cycle::CycleState& c, double budget) {
    const auto& k = c.core;
    std::optional<double> avg;
    double qty = 0;
    // At most one of these two is set, by the kind of cycle; the other column stays NULL, which
    // tells "does not apply" from a count of 0.
    std::optional<int64_t> so_filled;
    std::optional<int64_t> closes;
    if (const auto* d = c.dca()) {
        if (d->q > 0) avg = d->a;
        qty = std::abs(d->s * d->q);
        so_filled = d->nso;
    } else if (const auto* g = c.grid()) {
        // A NaN position counts as held.
        if (!(g->pos == 0)) avg = g->a;
        qty = std::abs(g->pos);
        closes = g->closes;
    }
    std::optional<std::string> state;
    // Only an open cycle keeps its state text. The write that closes it binds NULL, and the update
    // copies that NULL over the old text, so a closed cycle takes no further space for state and
    // load_restore has nothing to resume.
    if (k.open) state = cycle::state_text(c);
    auto st = db.prepare(
        "INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, exit_reason, "
        "anchor_price, size_factor, avg_entry, max_qty, max_notional, so_filled, "
        "grid_closing_fills, realized_quote, fees_quote, funding_quote, pnl_pct_budget, "
        "max_adverse_pct, funding_unknown, state_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
        "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) "
        "ON CONFLICT (bot_id, seq) DO UPDATE SET closed_at = excluded.closed_at, "
        "exit_reason = excluded.exit_reason, avg_entry = excluded.avg_entry, "
        "max_qty = excluded.max_qty, max_notional = excluded.max_notional, "
        "so_filled = excluded.so_filled, grid_closing_fills = excluded.grid_closing_fills, "
        "realized_quote = excluded.realized_quote, fees_quote = excluded.fees_quote, "
        "funding_quote = excluded.funding_quote, pnl_pct_budget = excluded.pnl_pct_budget, "
        "max_adverse_pct = excluded.max_adverse_pct, "
        "funding_unknown = excluded.funding_unknown, state_json = excluded.state_json");
    if (!st) return db_err(st.error());
    std::optional<int64_t> closed_at;
    std::optional<double> pnl_pct;
    // closed_at and pnl_pct_budget stay NULL while the cycle is open; load_restore finds open
    // cycles by that NULL closed_at. The closing time is the cycle's own now_ms, not the time of
    // the write.
    if (!k.open) {
        closed_at = as_i64(k.now_ms);
        pnl_pct = pct_of_budget(k.cash, budget);
    }
    std::optional<std::string> exit;
    if (k.exit) exit = std::string(text(*k.exit));
    // realized_quote is stored before costs and pnl_pct_budget after them: fees and funding are
    // added back to cash for the first, while the second uses cash alone. With cash 9, fees 1,
    // funding 0.5 and a budget of 1000, realized_quote is 10.5 and a closed cycle's percent is
    // 0.9.
    st->bind(1, k.bot_id)
        .bind(2, int64_t{k.seq})
        .bind(3, as_i64(k.opened_at))
        .bind(4, closed_at)
        .bind(5, exit)
        .bind(6, k.anchor_price)
        .bind(7, k.size_factor)
        .bind(8, avg)
        .bind(9, qty)
        .bind(10, k.max_notional)
        .bind(11, so_filled)
        .bind(12, closes)
        .bind(13, k.cash + k.fees + k.funding)
        .bind(14, k.fees)
        .bind(15, k.funding)
        .bind(16, pnl_pct)
        .bind(17, pct_of_budget(k.max_adverse_quote, budget))
        .bind(18, k.funding_unknown)
        .bind(19, state);
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// client_id alone is the key, so ids must differ across all bots and cycles. A repeat write
// changes price, qty, state and updated_at; role, side, type, seq and created_at keep their first
// values. Parameter 11 fills both time columns on the first insert.
Status upsert_order(Db& db, const std::string& bot_id, uint32_t seq, const model::SimOrder& o,
                    int64_t now_ms) {
    auto st = db.prepare(
        "INSERT INTO strategy_orders (client_id, bot_id, seq, role, side, type, price, qty, "
        "state, active_from_leg, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?11) ON CONFLICT (client_id) DO UPDATE SET price = excluded.price, "
        "qty = excluded.qty, state = excluded.state, updated_at = excluded.updated_at");
    if (!st) return db_err(st.error());
    st->bind(1, o.client_id)
        .bind(2, bot_id)
        .bind(3, int64_t{seq})
        .bind(4, o.role.as_str())
        .bind(5, text(o.side))
        .bind(6, text(o.kind))
        .bind(7, o.price)
        .bind(8, o.qty)
        .bind(9, o.state.text())
        .bind(10, int64_t{o.active_from_leg})
        .bind(11, now_ms);
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// A plain insert under a generated id: nothing in the table recognises a fill already stored, so a
// caller must hand over each fill once. Sending the same one twice gives two rows.
Status insert_fill(Db& db, const std::string& bot_id, uint32_t seq, const model::Fill& f) {
    auto st = db.prepare(
        "INSERT INTO strategy_fills (client_id, bot_id, seq, ts, price, qty, liquidity, "
        "fee_quote, realized_quote, kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!st) return db_err(st.error());
    st->bind(1, f.client_id.view())
        .bind(2, bot_id)
        .bind(3, int64_t{seq})
        .bind(4, as_i64(f.ts))
        .bind(5, f.price)
        .bind(6, f.qty)
        .bind(7, text(f.liquidity))
        .bind(8, f.fee_quote)
        .bind(9, f.realized_quote)
        .bind(10, text(f.kind));
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// The key is bot and time, so a second sample with the same ts replaces the first instead of
// failing.
Status put_sample(Db& db, const std::string& bot_id, const walk::EquitySample& e) {
    auto st = db.prepare(
        "INSERT OR REPLACE INTO strategy_equity (bot_id, ts, equity_quote, margin_quote, "
        "reserved_quote) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id)
        .bind(2, as_i64(e.ts))
        .bind(3, e.equity_quote)
        .bind(4, e.margin_quote)
        .bind(5, e.reserved_quote);
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// Steps to the next row; a database error as its message.
Result<bool> next(Stmt& st) {
    auto row = st.step();
    if (!row) return db_err(row.error());
    return *row;
}

// Column numbers start at 0 here, while bind parameters start at 1.
template <class T>
Status col(const Stmt& st, int i, T& out) {
    if (auto r = st.read(i, out); !r) return db_err(r.error());
    return {};
}

}  // namespace

// Reports one fixed message and drops the database's own. Running it again is harmless to existing
// rows, since each statement creates only what is absent.
Status migrate(Db& db) {
    if (!db.exec(kSchema)) return Err{"strategy table migration failed"};
    return {};
}

// pauses_after_stop is a mark on the stored text, not bot state: it is true in whatever is written
// from here, and read_json takes its absence as false. load_restore uses the difference to find
// rows last saved without the mark.
Runtime Runtime::of(const model::StrategyBot& bot) {
    return Runtime{.next_decision_ms = bot.next_decision_ms,
                   .chain_cycles = bot.chain_cycles,
                   .start_triggered = bot.start_triggered,
                   .util = bot.util,
                   .max_dd_quote = bot.max_dd_quote,
                   .stop_pause = bot.stop_pause,
                   .pauses_after_stop = true};
}

// The reverse of of, except for pauses_after_stop, which is not copied to the bot. A field added
// to Runtime has to be added in of, here, in to_json and in read_json, or it is lost over a save
// and load.
void Runtime::apply(model::StrategyBot& bot) const {
    bot.next_decision_ms = next_decision_ms;
    bot.chain_cycles = chain_cycles;
    bot.start_triggered = start_triggered;
    bot.util = util;
    bot.max_dd_quote = max_dd_quote;
    bot.stop_pause = stop_pause;
}

void to_json(Json& j, const Runtime& v) {
    j = Json::object();
    j["nextDecisionMs"] = v.next_decision_ms;
    j["chainCycles"] = v.chain_cycles;
    j["startTriggered"] = v.start_triggered;
    j["util"] = v.util;
    j["maxDdQuote"] = v.max_dd_quote;
    // An absent pause is written as an explicit null, so the key is present either way.
    j["stopPause"] = v.stop_pause ? Json(*v.stop_pause) : Json(nullptr);
    j["pausesAfterStop"] = v.pauses_after_stop;
}

Status read_json(const json::Ctx& c, const json::Value& v, Runtime& out) {
    Runtime r;
    // Cleared before reading so that a text without the key, such as the column default '{}', ends
    // up false whatever the struct's own default is.
    r.pauses_after_stop = false;
    json::ObjectReader rd(c, v, "Runtime");
    rd.def("nextDecisionMs", r.next_decision_ms)
        .def("chainCycles", r.chain_cycles)
        .def("startTriggered", r.start_triggered)
        .def("util", r.util)
        .def("maxDdQuote", r.max_dd_quote)
        .opt("stopPause", r.stop_pause)
        .def("pausesAfterStop", r.pauses_after_stop);
    VORLO_TRY(rd.finish());
    // Assigned only after finish succeeds, so a failed read leaves the caller's record untouched.
    out = r;
    return {};
}

std::string runtime_text(const Runtime& r) {
    return model::compact_text(Json(r));
}

Result<Runtime> read_runtime_text(std::string_view text) {
    return json::read_text<Runtime>(text);
}

// Inserts the bot or updates it by id. kind, exchange_id and created_at are missing from the
// update list and so keep their first values in the columns, while config_json is replaced whole.
// name, market, symbol, side and budget are copies of config fields for queries; load_restore
// takes them from config_json.
Status save_bot(Db& db, const model::StrategyBot& bot, int64_t now_ms) {
    const auto& cfg = bot.config;
    std::string config = model::compact_text(cfg);
    std::string runtime = runtime_text(Runtime::of(bot));
    auto st = db.prepare(
        "INSERT INTO strategy_bots (id, kind, name, exchange_id, market, symbol, side, "
        "config_json, runtime_json, run_state, budget, realized_quote, peak_equity, "
        "cycles_done, dead_reason, paper, created_at, updated_at, archived_at) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 1, ?16, ?17, ?18) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, market = excluded.market, "
        "symbol = excluded.symbol, side = excluded.side, config_json = excluded.config_json, "
        "runtime_json = excluded.runtime_json, run_state = excluded.run_state, "
        "budget = excluded.budget, realized_quote = excluded.realized_quote, "
        "peak_equity = excluded.peak_equity, cycles_done = excluded.cycles_done, "
        "dead_reason = excluded.dead_reason, updated_at = excluded.updated_at, "
        "archived_at = excluded.archived_at");
    if (!st) return db_err(st.error());
    // An unset reason or archive time is bound as NULL, and the update copies it, so saving a bot
    // without archived_at makes an archived row live again.
    std::optional<std::string> dead;
    if (bot.dead_reason) dead = std::string(text(*bot.dead_reason));
    std::optional<int64_t> archived;
    if (bot.archived_at) archived = as_i64(*bot.archived_at);
    st->bind(1, bot.id)
        .bind(2, text(cfg.kind()))
        .bind(3, cfg.name)
        .bind(4, cfg.exchange_id)
        .bind(5, text(cfg.market))
        .bind(6, cfg.symbol)
        .bind(7, text(cfg.side))
        .bind(8, config)
        .bind(9, runtime)
        .bind(10, text(bot.run_state))
        .bind(11, cfg.budget)
        .bind(12, bot.realized_quote)
        .bind(13, bot.peak_equity)
        .bind(14, int64_t{bot.cycles_done})
        .bind(15, dead)
        .bind(16, as_i64(bot.created_at))
        .bind(17, now_ms)
        .bind(18, archived);
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// Opens no transaction of its own, so a caller other than persist needs one around it if the rows
// are to land together. Stops at the first error, with the earlier rows already written to the
// connection.
Status persist_rows(Db& db, const TickWrite& w, int64_t now_ms) {
    if (!w.bot) return Err{"no bot"};
    const auto& bot = *w.bot;
    // The bot goes first because strategy_cycles references strategy_bots(id): with foreign keys
    // enforced, the first cycle of a new bot would be refused before its bot row exists.
    VORLO_TRY(save_bot(db, bot, now_ms));
    for (const auto* c : w.cycles)
        if (c) VORLO_TRY(upsert_cycle(db, *c, bot.config.budget));
    for (const auto& [seq, o] : w.orders) VORLO_TRY(upsert_order(db, bot.id, seq, o, now_ms));
    for (const auto& [seq, f] : w.fills) VORLO_TRY(insert_fill(db, bot.id, seq, f));
    for (const auto& e : w.equity) VORLO_TRY(put_sample(db, bot.id, e));
    return {};
}

// Tests for the bot before beginning, so an empty write never opens a transaction; persist_rows
// repeats the test because it can be called by itself.
Status persist(Db& db, const TickWrite& w, int64_t now_ms) {
    if (!w.bot) return Err{"no bot"};
    auto tx = Transaction::begin(db);
    if (!tx) return db_err(tx.error());
    // An error here returns before commit. If the third of five fills fails, the bot, cycle and
    // order rows written just before it are not committed either.
    VORLO_TRY(persist_rows(db, w, now_ms));
    if (auto r = tx->commit(); !r) return db_err(r.error());
    return {};
}

// One row per exchange, market and symbol, shared by the bots that trade it. The last call wins,
// as times are not compared. market must be the same word that text gives for a config's market,
// or load_restore will not find the row.
Status set_cursor(Db& db, std::string_view exchange_id, std::string_view market,
                  std::string_view symbol, int64_t last_close_ms, double last_close) {
    auto st = db.prepare(
        "INSERT INTO strategy_cursors (exchange_id, market, symbol, last_close_ms, last_close) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (exchange_id, market, symbol) DO UPDATE SET "
        "last_close_ms = excluded.last_close_ms, last_close = excluded.last_close");
    if (!st) return db_err(st.error());
    st->bind(1, exchange_id)
        .bind(2, market)
        .bind(3, symbol)
        .bind(4, last_close_ms)
        .bind(5, last_close);
    if (auto r = st->run(); !r) return db_err(r.error());
    return {};
}

// Thins samples older than the cutoff to the newest per bot and hour, and returns how many rows
// went. Integer division by 3600000 numbers the hours: 3600000, 5000000 and 7100000 all fall in
// hour 1, so with a cutoff of 7200000 only 7100000 stays. With a cutoff of 6000000 the first goes,
// 5000000 stays as the newest below the cutoff, and 7100000 is not considered. The kept row is
// never deleted, so running it again with the same cutoff removes nothing more.
Result<int64_t> compact_equity(Db& db, int64_t cutoff_ms) {
    auto st = db.prepare(
        "DELETE FROM strategy_equity WHERE ts < ?1 AND EXISTS (SELECT 1 FROM strategy_equity "
        "newer WHERE newer.bot_id = strategy_equity.bot_id AND newer.ts < ?1 AND "
        "newer.ts / 3600000 = strategy_equity.ts / 3600000 AND newer.ts > strategy_equity.ts)");
    if (!st) return db_err(st.error());
    st->bind(1, cutoff_ms);
    if (auto r = st->run(); !r) return db_err(r.error());
    return db.changes();
}

// Reads by position, so kOrderColumns must list client_id, role, side, type, price, qty, state and
// active_from_leg in that order. A column that fails to read or a word that does not parse drops
// the whole order, never returning one half filled.
std::optional<model::SimOrder> order_from_row(const Stmt& row) {
    model::SimOrder o;
    std::string role, side, type, state;
    std::optional<double> price;
    if (!row.read(0, o.client_id) || !row.read(1, role) || !row.read(2, side) ||
        !row.read(3, type) || !row.read(4, price) || !row.read(5, o.qty) || !row.read(6, state) ||
        !row.read(7, o.active_from_leg))
        return std::nullopt;
    auto r = model::OrderRole::parse(role);
    auto s = model::parse<model::OrderSide>(side);
    auto k = model::parse<model::OrderType>(type);
    auto os = model::OrderState::parse(state);
    if (!r || !s || !k || !os) return std::nullopt;
    o.role = *r;
    o.side = *s;
    o.kind = *k;
    o.state = *os;
    // The price column may be NULL; the order then carries 0.
    o.price = price.value_or(0);
    return o;
}

// The literal 'open' has to match the text OrderState writes for an open order, since upsert_order
// stores that text. Rows that order_from_row rejects are left out without an error.
Result<std::vector<model::SimOrder>> load_open_orders(Db& db, const std::string& bot_id) {
    auto st = db.prepare(std::string("SELECT ") + kOrderColumns +
                         " FROM strategy_orders WHERE bot_id = ?1 AND state = 'open'");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id);
    std::vector<model::SimOrder> out;
    for (;;) {
        // A stepping error ends the list with what was read.
        auto row = st->step();
        if (!row || !*row) break;
        if (auto o = order_from_row(*st)) out.push_back(std::move(*o));
    }
    return out;
}

// The first pass must stay first: the venue and feed passes loop over out.bots. The last three
// passes read the tables again to name what did not read, so a damaged row is reported while the
// others still load; a database error in most steps ends the whole load.
Result<Restored> load_restore(Db& db) {
    Restored out;
    {
        auto st = db.prepare(
            "SELECT id, config_json, runtime_json, run_state, realized_quote, peak_equity, "
            "cycles_done, dead_reason, created_at, archived_at FROM strategy_bots WHERE "
            "archived_at IS NULL ORDER BY created_at");
        if (!st) return db_err(st.error());
        for (;;) {
            VORLO_ASSIGN_OR_RETURN(bool more, next(*st));
            if (!more) break;
            std::string id, config, runtime, run_state;
            double realized = 0, peak = 0;
            uint32_t done = 0;
            std::optional<std::string> dead;
            int64_t created = 0;
            std::optional<int64_t> archived;
            VORLO_TRY(col(*st, 0, id));
            VORLO_TRY(col(*st, 1, config));
            VORLO_TRY(col(*st, 2, runtime));
            VORLO_TRY(col(*st, 3, run_state));
            VORLO_TRY(col(*st, 4, realized));
            VORLO_TRY(col(*st, 5, peak));
            VORLO_TRY(col(*st, 6, done));
            VORLO_TRY(col(*st, 7, dead));
            VORLO_TRY(col(*st, 8, created));
            VORLO_TRY(col(*st, 9, archived));
            auto cfg = model::read_config_text(config);
            // A bot whose config does not read is left out here, and its id is collected in
            // unreadable.bots further down.
            if (!cfg) continue;
            model::StrategyBot b;
            b.id = std::move(id);
            b.config = std::move(*cfg);
            // Unreadable runtime text does not cost the bot: it keeps the model's default runtime
            // values, and its id goes to runtime_ids below.
            if (auto rt = read_runtime_text(runtime)) rt->apply(b);
            // An unknown run state falls back to Stopped, so a bot is not set running on a word
            // the model does not know.
            b.run_state =
                model::parse<model::BotRunState>(run_state).value_or(model::BotRunState::Stopped);
            b.realized_quote = realized;
            b.peak_equity = peak;
            b.cycles_done = done;
            if (dead) b.dead_reason = model::parse<model::ExitReason>(*dead);
            // Clamped before the cast, as -1 would otherwise become 18446744073709551615.
            b.created_at = created < 0 ? 0 : static_cast<uint64_t>(created);
            if (archived) b.archived_at = static_cast<uint64_t>(*archived);
            out.bots.push_back(std::move(b));
        }
    }
    {
        // This query does not look at strategy_bots, so open_cycles can hold a cycle whose bot is
        // not in out.bots.
        auto st = db.prepare(
            "SELECT state_json FROM strategy_cycles WHERE closed_at IS NULL AND state_json IS "
            "NOT NULL");
        if (!st) return db_err(st.error());
        for (;;) {
            auto row = st->step();
            if (!row) return db_err(row.error());
            if (!*row) break;
            std::string text_;
            if (!st->read(0, text_)) continue;
            // A state that does not read is passed over here; the join further down reports it
            // when its bot is not archived.
            if (auto c = cycle::read_state_text(text_)) out.open_cycles.push_back(std::move(*c));
        }
    }
    // Each restored bot gets a venue, even with no open orders, in the same order as out.bots.
    for (const auto& b : out.bots) {
        VORLO_ASSIGN_OR_RETURN(auto orders, load_open_orders(db, b.id));
        out.venues.emplace_back(b.id, bot::strategy::venue::PaperVenue::from_open(orders));
    }
    for (const auto& b : out.bots) {
        auto st = db.prepare(
            "SELECT last_close_ms, last_close FROM strategy_cursors WHERE exchange_id = ?1 AND "
            "market = ?2 AND symbol = ?3");
        if (!st) return db_err(st.error());
        st->bind(1, b.config.exchange_id).bind(2, text(b.config.market)).bind(3, b.config.symbol);
        VORLO_ASSIGN_OR_RETURN(bool found, next(*st));
        // Without a cursor the bot adds no feed, rather than one with a mark of 0.
        if (!found) continue;
        int64_t ms = 0;
        double last = 0;
        VORLO_TRY(col(*st, 0, ms));
        VORLO_TRY(col(*st, 1, last));
        // Entries are appended per bot and not merged, so two bots on the same market and symbol
        // give the same key twice.
        out.feeds.emplace_back(
            walk::FeedKey{b.config.market, b.config.symbol},
            walk::Feed{.last_close_ms = ms < 0 ? 0 : static_cast<uint64_t>(ms), .mark = last});
    }
    {
        // The same rows and order as the first pass, keeping only the ids whose config fails to
        // read.
        auto st = db.prepare(
            "SELECT id, config_json FROM strategy_bots WHERE archived_at IS NULL ORDER BY "
            "created_at");
        if (!st) return db_err(st.error());
        for (;;) {
            VORLO_ASSIGN_OR_RETURN(bool more, next(*st));
            if (!more) break;
            std::string id, config;
            VORLO_TRY(col(*st, 0, id));
            VORLO_TRY(col(*st, 1, config));
            if (!model::read_config_text(config)) out.unreadable.bots.push_back(std::move(id));
        }
    }
    {
        // Unlike the earlier cycle query, this one admits a NULL state_json, because an open cycle
        // without a state cannot be resumed and belongs in the unreadable list. The join leaves
        // out cycles of archived bots.
        auto st = db.prepare(
            "SELECT c.bot_id, c.seq, c.state_json FROM strategy_cycles c JOIN strategy_bots b ON "
            "b.id = c.bot_id WHERE c.closed_at IS NULL AND b.archived_at IS NULL ORDER BY "
            "c.bot_id, c.seq");
        if (!st) return db_err(st.error());
        for (;;) {
            VORLO_ASSIGN_OR_RETURN(bool more, next(*st));
            if (!more) break;
            std::string id;
            uint32_t seq = 0;
            std::optional<std::string> state;
            VORLO_TRY(col(*st, 0, id));
            VORLO_TRY(col(*st, 1, seq));
            VORLO_TRY(col(*st, 2, state));
            if (!state || !cycle::read_state_text(*state))
                out.unreadable.cycles.emplace_back(std::move(id), seq);
        }
    }
    {
        auto st =
            db.prepare("SELECT id, runtime_json FROM strategy_bots WHERE archived_at IS NULL");
        if (!st) return db_err(st.error());
        for (;;) {
            VORLO_ASSIGN_OR_RETURN(bool more, next(*st));
            if (!more) break;
            std::string id, runtime;
            VORLO_TRY(col(*st, 0, id));
            VORLO_TRY(col(*st, 1, runtime));
            auto rt = read_runtime_text(runtime);
            // Lists bots whose runtime text does not read or lacks a true pausesAfterStop. A row
            // holding '{}' reads as false and is listed; once save_bot has rewritten it, the flag
            // is true and the next load leaves it out. Config is not checked here, so an id can
            // also be in unreadable.bots.
            if (!rt || !rt->pauses_after_stop) out.runtime_ids.push_back(std::move(id));
        }
    }
    return out;
}

}  // namespace vorlo::store::strategy
