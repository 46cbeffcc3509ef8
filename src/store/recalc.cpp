#include "store/recalc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vorlo::store {

namespace recalc {

Status migrate(Db& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS trade_recalcs ("
                 " trade_id INTEGER PRIMARY KEY,"
                 " status TEXT NOT NULL,"
                 " exit REAL,"
                 " exit_reason TEXT,"
                 " closed_at INTEGER,"
                 " pnl_pct REAL,"
                 " pnl_quote REAL,"
                 " unlevered_net_pct REAL,"
                 " checked_at INTEGER NOT NULL);"))
        return Err{"storeMigrationFailed"};
    return {};
}

namespace {

constexpr const char* kOutcomeColumns =
    "exit, exit_reason, closed_at, pnl_pct, pnl_quote, unlevered_net_pct";

Status read_outcome(const Stmt& st, int first, TradeRecalc& r) {
    VORLO_TRY(st.read(first, r.exit));
    VORLO_TRY(st.read(first + 1, r.exit_reason));
    VORLO_TRY(st.read(first + 2, r.closed_at));
    VORLO_TRY(st.read(first + 3, r.pnl_pct));
    VORLO_TRY(st.read(first + 4, r.pnl_quote));
    VORLO_TRY(st.read(first + 5, r.unlevered_net_pct));
    return {};
}

}  // namespace

Result<std::map<int64_t, TradeRecalc>> recalcs(Db& db, const trades::Between& between) {
    const std::string sql = std::string("SELECT trade_id, ") + kOutcomeColumns +
                            " FROM trade_recalcs WHERE status = 'recalculated' AND trade_id > ?1 "
                            "ORDER BY trade_id LIMIT ?2";
    std::map<int64_t, TradeRecalc> out;
    int64_t after = std::numeric_limits<int64_t>::min();
    VORLO_TRY(trades::read_pages(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(sql));
            st.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return st;
        },
        [&](const Stmt& st) -> Status {
            TradeRecalc r;
            VORLO_TRY(st.read(0, after));
            VORLO_TRY(read_outcome(st, 1, r));
            out[after] = std::move(r);
            return {};
        },
        between));
    return out;
}

Result<std::optional<TradeRecalc>> shown_outcome(Db& db, int64_t trade_id) {
    auto st = db.prepare(std::string("SELECT ") + kOutcomeColumns +
                         " FROM trade_recalcs WHERE trade_id = ?1 AND status = 'recalculated'");
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, trade_id);
    auto row = st->step();
    if (!row) return Err{"storeRowMalformed"};
    if (!*row) return std::optional<TradeRecalc>{};
    TradeRecalc r;
    if (!read_outcome(*st, 0, r)) return Err{"storeRowMalformed"};
    return std::optional<TradeRecalc>{std::move(r)};
}

bool shows_alike(const std::optional<TradeRecalc>& a, const TradeRecalc& b) {
    return a && a->exit_reason == b.exit_reason && a->closed_at == b.closed_at &&
           a->pnl_quote == b.pnl_quote && a->pnl_pct == b.pnl_pct;
}

Result<std::vector<ShownRow>> shown_rows(Db& db, std::optional<bool> live,
                                         const trades::Between& between) {
    VORLO_ASSIGN_OR_RETURN(auto over, recalcs(db, between));
    if (between) between();
    std::vector<ShownRow> out;
    VORLO_TRY(trades::each_paged(
        db, std::numeric_limits<uint32_t>::max(),
        [&](TradeRecord& t) {
            if (live && t.live != *live) return;
            ShownRow r{t.bot_kind,  t.pnl_quote, t.pnl_pct, std::move(t.exit_reason),
                       t.closed_at, t.live};
            if (auto it = over.find(t.id); it != over.end()) {
                r.exit_reason = it->second.exit_reason;
                r.closed_at = it->second.closed_at;
                r.pnl_quote = it->second.pnl_quote;
                r.pnl_pct = it->second.pnl_pct;
            }
            out.push_back(std::move(r));
        },
        between));
    std::stable_sort(out.begin(), out.end(), [](const ShownRow& a, const ShownRow& b) {
        return a.closed_at < b.closed_at;
    });
    return out;
}

Result<std::vector<TradeRecord>> pending(Db& db, uint64_t cutoff, size_t limit,
                                         const trades::Between& between) {
    std::set<int64_t> checked;
    int64_t after = std::numeric_limits<int64_t>::min();
    VORLO_TRY(trades::read_pages(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(
                auto st, db.prepare("SELECT trade_id FROM trade_recalcs WHERE trade_id > ?1 "
                                    "ORDER BY trade_id LIMIT ?2"));
            st.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return st;
        },
        [&](const Stmt& st) -> Status {
            VORLO_TRY(st.read(0, after));
            checked.insert(after);
            return {};
        },
        between));
    if (between) between();
    std::vector<TradeRecord> out;
    VORLO_TRY(trades::each_paged(
        db, kPendingWindow,
        [&](TradeRecord& t) {
            if (out.size() < limit && !t.live && t.closed_at < cutoff && !checked.count(t.id))
                out.push_back(std::move(t));
        },
        between));
    return out;
}

Status save(Db& db, int64_t trade_id, const TradeRecalc& r, int64_t checked_at) {
    // A NaN would be stored as NULL and make every later read of the
    // outcomes fail; refuse it here instead.
    if (std::isnan(r.exit) || std::isnan(r.pnl_pct) || std::isnan(r.pnl_quote) ||
        r.closed_at > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Err{"storeWriteFailed"};
    auto st = db.prepare(
        "INSERT OR REPLACE INTO trade_recalcs (trade_id, status, exit, exit_reason, closed_at, "
        "pnl_pct, "
        "pnl_quote, unlevered_net_pct, checked_at) VALUES (?1, 'recalculated', ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8)");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, trade_id)
        .bind(2, r.exit)
        .bind(3, r.exit_reason)
        .bind(4, static_cast<int64_t>(r.closed_at))
        .bind(5, r.pnl_pct)
        .bind(6, r.pnl_quote)
        .bind(7, r.unlevered_net_pct)
        .bind(8, checked_at);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

Status save_kept(Db& db, int64_t trade_id, const std::string& status, int64_t checked_at) {
    auto st = db.prepare(
        "INSERT OR REPLACE INTO trade_recalcs (trade_id, status, checked_at) VALUES (?1, ?2, "
        "?3)");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, trade_id).bind(2, status).bind(3, checked_at);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

}  // namespace recalc

}  // namespace vorlo::store
