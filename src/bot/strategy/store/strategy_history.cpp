#include "bot/strategy/store/strategy_history.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "bot/strategy/store/strategy.h"
#include "platform/text.h"
#include "store/store.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

namespace {

Err db_err(const std::string& message) {
    return Err{restore_check::err(message)};
}

constexpr std::string_view kCycleColumns =
    "SELECT bot_id, seq, opened_at, closed_at, exit_reason, anchor_price, size_factor, "
    "avg_entry, max_notional, so_filled, grid_closing_fills, realized_quote, fees_quote, "
    "funding_quote, pnl_pct_budget, max_adverse_pct, funding_unknown, rowid FROM strategy_cycles ";

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Steps through every row of `st`, mapping each with `map`; the first
// error (stepping or reading) ends the read.
template <class Row, class Map>
Result<std::vector<Row>> collect(Stmt& st, Map&& map) {
    std::vector<Row> out;
    for (;;) {
        auto more = st.step();
        if (!more) return db_err(more.error());
        if (!*more) break;
        auto row = map(st);
        if (!row) return db_err(row.error());
        out.push_back(std::move(*row));
    }
    return out;
}

}  // namespace

void to_json(Json& j, const CycleRow& v) {
    j = Json::object();
    j["botId"] = v.bot_id;
    j["seq"] = v.seq;
    j["openedAt"] = v.opened_at;
    j["closedAt"] = opt(v.closed_at);
    j["exitReason"] = opt(v.exit_reason);
    j["anchorPrice"] = v.anchor_price;
    j["sizeFactor"] = v.size_factor;
    j["avgEntry"] = opt(v.avg_entry);
    j["maxNotional"] = opt(v.max_notional);
    j["soFilled"] = opt(v.so_filled);
    j["gridClosingFills"] = opt(v.grid_closing_fills);
    j["realizedQuote"] = v.realized_quote;
    j["feesQuote"] = v.fees_quote;
    j["fundingQuote"] = v.funding_quote;
    j["pnlPctBudget"] = opt(v.pnl_pct_budget);
    j["maxAdversePct"] = opt(v.max_adverse_pct);
    j["fundingUnknown"] = v.funding_unknown;
}

void to_json(Json& j, const FillRow& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["clientId"] = v.client_id;
    j["ts"] = v.ts;
    j["price"] = v.price;
    j["qty"] = v.qty;
    j["liquidity"] = v.liquidity;
    j["feeQuote"] = v.fee_quote;
    j["realizedQuote"] = v.realized_quote;
    j["kind"] = v.kind;
}

void to_json(Json& j, const OrderRow& v) {
    j = Json::object();
    j["seq"] = v.seq;
    j["order"] = v.order;
    j["updatedAt"] = v.updated_at;
}

void to_json(Json& j, const EquityRow& v) {
    j = Json::object();
    j["ts"] = v.ts;
    j["equity"] = v.equity;
    j["margin"] = v.margin;
    j["reserved"] = v.reserved;
}

Result<CycleRow> cycle_row(const Stmt& st) {
    CycleRow r;
    int64_t unknown = 0;
    VORLO_TRY(st.read(0, r.bot_id));
    VORLO_TRY(st.read(1, r.seq));
    VORLO_TRY(st.read(2, r.opened_at));
    VORLO_TRY(st.read(3, r.closed_at));
    VORLO_TRY(st.read(4, r.exit_reason));
    VORLO_TRY(st.read(5, r.anchor_price));
    VORLO_TRY(st.read(6, r.size_factor));
    VORLO_TRY(st.read(7, r.avg_entry));
    VORLO_TRY(st.read(8, r.max_notional));
    VORLO_TRY(st.read(9, r.so_filled));
    VORLO_TRY(st.read(10, r.grid_closing_fills));
    VORLO_TRY(st.read(11, r.realized_quote));
    VORLO_TRY(st.read(12, r.fees_quote));
    VORLO_TRY(st.read(13, r.funding_quote));
    VORLO_TRY(st.read(14, r.pnl_pct_budget));
    VORLO_TRY(st.read(15, r.max_adverse_pct));
    VORLO_TRY(st.read(16, unknown));
    r.funding_unknown = unknown != 0;
    return r;
}

const std::string kCyclesOfBotSql =
    std::string(kCycleColumns) + "WHERE bot_id = ?1 ORDER BY opened_at DESC, seq DESC LIMIT ?2";
const std::string kFillsOfBotSql =
    "SELECT seq, client_id, ts, price, qty, liquidity, fee_quote, realized_quote, kind FROM "
    "strategy_fills WHERE bot_id = ?1 ORDER BY ts DESC, id DESC LIMIT ?2";

Result<std::vector<CycleRow>> list_cycles(Db& db, const std::optional<std::string>& bot_id,
                                          uint32_t limit) {
    auto st =
        db.prepare(bot_id ? kCyclesOfBotSql
                          : std::string(kCycleColumns) +
                                "WHERE ?1 IS NULL ORDER BY opened_at DESC, seq DESC LIMIT ?2");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id).bind(2, int64_t{limit});
    return collect<CycleRow>(*st, [](const Stmt& s) { return cycle_row(s); });
}

Result<std::vector<CycleRow>> every_cycle(Db& db, const std::optional<std::string>& bot_id,
                                          const trades::Between& between) {
    // Pages in an order an index gives (a bot's key, or the table's row
    // order), sorted afterwards: the listing's order has no index, and a
    // page read in it would sort the whole table each time. Rows are never
    // removed and keep their key and row id, so each is read once.
    const std::string sql = std::string(kCycleColumns) +
                            (bot_id ? "WHERE bot_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3"
                                    : "WHERE rowid > ?2 ORDER BY rowid LIMIT ?3");
    std::vector<CycleRow> out;
    int64_t after = std::numeric_limits<int64_t>::min();
    auto st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto page, db.prepare(sql));
            if (bot_id) page.bind(1, *bot_id);
            page.bind(2, after).bind(3, int64_t{trades::kPageRows});
            return page;
        },
        [&](const Stmt& row) -> Status {
            VORLO_ASSIGN_OR_RETURN(auto r, cycle_row(row));
            VORLO_TRY(row.read(bot_id ? 1 : 17, after));
            out.push_back(std::move(r));
            return {};
        },
        between);
    if (!st) return db_err(st.error());
    // Stable: rows of one opening time and seq stay in row order, as one
    // read of the listing gives them.
    std::stable_sort(out.begin(), out.end(), [](const CycleRow& a, const CycleRow& b) {
        return a.opened_at != b.opened_at ? a.opened_at > b.opened_at : a.seq > b.seq;
    });
    return out;
}

Result<std::vector<FillRow>> list_fills(Db& db, const std::optional<std::string>& bot_id,
                                        uint32_t limit) {
    auto st = db.prepare(bot_id ? kFillsOfBotSql
                                : "SELECT seq, client_id, ts, price, qty, liquidity, fee_quote, "
                                  "realized_quote, kind FROM strategy_fills WHERE ?1 IS NULL "
                                  "ORDER BY ts DESC, id DESC LIMIT ?2");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id).bind(2, int64_t{limit});
    return collect<FillRow>(*st, [](const Stmt& s) -> Result<FillRow> {
        FillRow r;
        VORLO_TRY(s.read(0, r.seq));
        VORLO_TRY(s.read(1, r.client_id));
        VORLO_TRY(s.read(2, r.ts));
        VORLO_TRY(s.read(3, r.price));
        VORLO_TRY(s.read(4, r.qty));
        VORLO_TRY(s.read(5, r.liquidity));
        VORLO_TRY(s.read(6, r.fee_quote));
        VORLO_TRY(s.read(7, r.realized_quote));
        VORLO_TRY(s.read(8, r.kind));
        return r;
    });
}

Result<std::vector<OrderRow>> list_orders(Db& db, const std::string& bot_id) {
    const std::string cols = std::string(kOrderColumns) + ", seq, updated_at";
    auto st = db.prepare("SELECT " + cols +
                         " FROM strategy_orders WHERE bot_id = ?1 AND state = 'open' "
                         "UNION ALL SELECT * FROM (SELECT " +
                         cols +
                         " FROM strategy_orders WHERE bot_id = ?1 AND state <> 'open' ORDER BY "
                         "updated_at DESC LIMIT 50)");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id);
    std::vector<OrderRow> out;
    for (;;) {
        // A stepping error ends the list with what was read.
        auto more = st->step();
        if (!more || !*more) break;
        auto order = order_from_row(*st);
        if (!order) continue;
        OrderRow r;
        r.order = std::move(*order);
        if (!st->read(8, r.seq)) r.seq = 0;
        if (!st->read(9, r.updated_at)) r.updated_at = 0;
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<EquityRow>> list_equity(Db& db, const std::string& bot_id, int64_t since_ms) {
    auto st = db.prepare(
        "SELECT ts, equity_quote, margin_quote, reserved_quote FROM strategy_equity WHERE bot_id "
        "= ?1 AND ts >= ?2 ORDER BY ts ASC");
    if (!st) return db_err(st.error());
    st->bind(1, bot_id).bind(2, since_ms);
    return collect<EquityRow>(*st, [](const Stmt& s) -> Result<EquityRow> {
        EquityRow r;
        VORLO_TRY(s.read(0, r.ts));
        VORLO_TRY(s.read(1, r.equity));
        VORLO_TRY(s.read(2, r.margin));
        VORLO_TRY(s.read(3, r.reserved));
        return r;
    });
}

Result<std::vector<BotTailRow>> bot_tails(Db& db, const trades::Between& between) {
    std::map<std::string, BotTailRow> rows;
    // Every cycle in row order: only lows, highs and counts are taken.
    int64_t after = std::numeric_limits<int64_t>::min();
    auto st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto page,
                                   db.prepare("SELECT bot_id, max_adverse_pct, exit_reason, "
                                              "opened_at, closed_at, rowid FROM strategy_cycles "
                                              "WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"));
            page.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return page;
        },
        [&](const Stmt& row) -> Status {
            std::string id;
            std::optional<double> adverse;
            std::optional<std::string> exit;
            int64_t opened = 0;
            std::optional<int64_t> closed;
            VORLO_TRY(row.read(0, id));
            VORLO_TRY(row.read(1, adverse));
            VORLO_TRY(row.read(2, exit));
            VORLO_TRY(row.read(3, opened));
            VORLO_TRY(row.read(4, closed));
            VORLO_TRY(row.read(5, after));
            auto [it, fresh] = rows.try_emplace(id);
            auto& r = it->second;
            if (fresh) r.bot_id = id;
            r.worst_adverse_pct = std::min(r.worst_adverse_pct, adverse.value_or(0));
            if (exit == "liq") ++r.liquidations;
            if (closed) r.longest_cycle_ms = std::max(r.longest_cycle_ms, *closed - opened);
            if (!closed)
                r.open_since = std::max(r.open_since.value_or(0), std::max<int64_t>(opened, 0));
            return {};
        },
        between);
    if (!st) return db_err(st.error());
    if (between) between();
    // The maker fills' notional of each bot, summed in the order of the bot
    // index (bot, time, then as stored), as one read through it sums them.
    std::optional<std::tuple<std::string, int64_t, int64_t>> last;
    constexpr const char* kMaker =
        "SELECT bot_id, ts, id, ABS(qty * price) FROM strategy_fills WHERE kind = 'fill' AND "
        "liquidity = 'maker' ";
    const std::string first = std::string(kMaker) + "ORDER BY bot_id, ts, id LIMIT ?1";
    const std::string next = std::string(kMaker) +
                             "AND (bot_id, ts, id) > (?2, ?3, ?4) ORDER BY bot_id, ts, id LIMIT ?1";
    st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto page, db.prepare(last ? next : first));
            page.bind(1, int64_t{trades::kPageRows});
            if (last) {
                const auto& [bot, ts, id] = *last;
                page.bind(2, bot).bind(3, ts).bind(4, id);
            }
            return page;
        },
        [&](const Stmt& row) -> Status {
            std::string id;
            int64_t ts = 0, fill = 0;
            std::optional<double> notional;  // none for a product that is not a number
            VORLO_TRY(row.read(0, id));
            VORLO_TRY(row.read(1, ts));
            VORLO_TRY(row.read(2, fill));
            VORLO_TRY(row.read(3, notional));
            auto& r = rows[id];
            r.bot_id = id;
            if (notional) r.maker_notional += *notional;
            last.emplace(std::move(id), ts, fill);
            return {};
        },
        between);
    if (!st) return db_err(st.error());
    std::vector<BotTailRow> out;
    for (auto& [id, r] : rows) out.push_back(std::move(r));
    return out;
}

}  // namespace vorlo::store::strategy
