#include "bot/strategy/store/strategy_pnl.h"

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "store/store.h"

namespace vorlo::store::strategy {

namespace {

constexpr const char* kNet = "c.realized_quote - c.fees_quote - c.funding_quote";

Err db_err(const std::string& message) {
    return Err{restore_check::err(message)};
}

Status read_row(const Stmt& st, ClosedCycleRow& r) {
    VORLO_TRY(st.read(0, r.bot_id));
    VORLO_TRY(st.read(1, r.bot_name));
    VORLO_TRY(st.read(2, r.kind));
    VORLO_TRY(st.read(3, r.market));
    VORLO_TRY(st.read(4, r.symbol));
    VORLO_TRY(st.read(5, r.side));
    VORLO_TRY(st.read(6, r.seq));
    VORLO_TRY(st.read(7, r.opened_at));
    VORLO_TRY(st.read(8, r.closed_at));
    VORLO_TRY(st.read(9, r.exit_reason));
    VORLO_TRY(st.read(10, r.pnl_quote));
    VORLO_TRY(st.read(11, r.pnl_pct_budget));
    VORLO_TRY(st.read(12, r.archived));
    return {};
}

}  // namespace

void to_json(Json& j, const ClosedCycleRow& v) {
    j = Json::object();
    j["botId"] = v.bot_id;
    j["botName"] = v.bot_name;
    j["kind"] = v.kind;
    j["market"] = v.market;
    j["symbol"] = v.symbol;
    j["side"] = v.side;
    j["seq"] = v.seq;
    j["openedAt"] = v.opened_at;
    j["closedAt"] = v.closed_at;
    j["exitReason"] = v.exit_reason ? Json(*v.exit_reason) : Json(nullptr);
    j["pnlQuote"] = v.pnl_quote;
    j["pnlPctBudget"] = v.pnl_pct_budget ? Json(*v.pnl_pct_budget) : Json(nullptr);
    j["archived"] = v.archived;
}

void to_json(Json& j, const StrategyPnlTotals& v) {
    j = Json::object();
    j["cycles"] = v.cycles;
    j["netQuote"] = v.net_quote;
    j["todayCycles"] = v.today_cycles;
    j["todayQuote"] = v.today_quote;
}

void to_json(Json& j, const StrategyPnl& v) {
    j = Json::object();
    j["totals"] = v.totals;
    j["recent"] = v.recent;
}

Result<std::vector<ClosedCycleRow>> recent_closed_cycles_where(Db& db, uint32_t limit,
                                                               const CycleFilter& keep,
                                                               const trades::Between& between) {
    // Pages in the order the close-time index gives, one close time by
    // higher seq, then the later stored first, as one read of it gives them.
    const std::string select =
        std::string(
            "SELECT c.bot_id, b.name, b.kind, b.market, b.symbol, b.side, c.seq, "
            "c.opened_at, c.closed_at, c.exit_reason, ") +
        kNet +
        ", c.pnl_pct_budget, b.archived_at IS NOT NULL, c.rowid FROM strategy_cycles c "
        "JOIN strategy_bots b ON b.id = c.bot_id WHERE c.closed_at IS NOT NULL ";
    const std::string order = "ORDER BY c.closed_at DESC, c.seq DESC, c.rowid DESC LIMIT ?1";
    const std::string first = select + order;
    // The page after the row (?2 its close time, ?3 its seq, ?4 its row id).
    const std::string after = select +
                              "AND c.closed_at <= ?2 AND (c.closed_at < ?2 OR c.seq < ?3 OR "
                              "(c.seq = ?3 AND c.rowid < ?4)) " +
                              order;
    std::vector<ClosedCycleRow> out;
    std::optional<std::tuple<int64_t, int64_t, int64_t>> last;
    auto st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto page, db.prepare(last ? after : first));
            // Enough kept: an empty page ends the read.
            page.bind(1, out.size() < limit ? int64_t{trades::kPageRows} : 0);
            if (last) {
                const auto& [closed, seq, rowid] = *last;
                page.bind(2, closed).bind(3, seq).bind(4, rowid);
            }
            return page;
        },
        [&](const Stmt& row) -> Status {
            if (out.size() >= limit) return {};  // the rest of the page is not read
            ClosedCycleRow r;
            int64_t rowid = 0;
            VORLO_TRY(read_row(row, r));
            VORLO_TRY(row.read(13, rowid));
            last.emplace(r.closed_at, r.seq, rowid);
            if (!keep || keep(r.bot_id, r.seq)) out.push_back(std::move(r));
            return {};
        },
        between);
    if (!st) return db_err(st.error());
    return out;
}

Result<StrategyPnl> pnl(Db& db, int64_t day_start_ms, const std::set<std::string>& excluded,
                        uint32_t limit, const trades::Between& between) {
    StrategyPnl out;
    // Summed in the table's row order, as one read of it sums them.
    const std::string sql = std::string("SELECT c.bot_id, c.closed_at, ") + kNet +
                            ", c.rowid FROM strategy_cycles c WHERE c.closed_at IS NOT NULL "
                            "AND c.rowid > ?1 ORDER BY c.rowid LIMIT ?2";
    int64_t after = std::numeric_limits<int64_t>::min();
    auto st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto page, db.prepare(sql));
            page.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return page;
        },
        [&](const Stmt& row) -> Status {
            std::string bot_id;
            int64_t closed_at = 0;
            double net = 0;
            VORLO_TRY(row.read(0, bot_id));
            VORLO_TRY(row.read(1, closed_at));
            VORLO_TRY(row.read(2, net));
            VORLO_TRY(row.read(3, after));
            if (!excluded.empty() && excluded.contains(bot_id)) return {};
            if (!std::isfinite(net)) return {};
            out.totals.cycles += 1;
            out.totals.net_quote += net;
            if (closed_at >= day_start_ms) {
                out.totals.today_cycles += 1;
                out.totals.today_quote += net;
            }
            return {};
        },
        between);
    if (!st) return db_err(st.error());
    if (between) between();
    VORLO_ASSIGN_OR_RETURN(out.recent, recent_closed_cycles_where(
                                           db, limit,
                                           [&](const std::string& id, uint32_t) {
                                               return excluded.empty() || !excluded.contains(id);
                                           },
                                           between));
    return out;
}

}  // namespace vorlo::store::strategy
