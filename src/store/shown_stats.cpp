#include "store/shown_stats.h"

#include "store/recalc.h"

namespace vorlo::store {

namespace {

// Moves on whenever another connection commits to the file.
Result<int64_t> data_version(Db& db) {
    auto st = db.prepare("PRAGMA data_version");
    if (!st) return Err{"storeQueryFailed"};
    auto row = st->step();
    if (!row || !*row) return Err{"storeQueryFailed"};
    int64_t v = 0;
    if (!st->read(0, v)) return Err{"storeQueryFailed"};
    return v;
}

}  // namespace

Status ShownStats::ready(Db& db, int64_t day_start) {
    VORLO_ASSIGN_OR_RETURN(int64_t version, data_version(db));
    if (built_ && version == data_version_ && day_start >= day_start_) {
        if (day_start > day_start_) {
            for (auto& v : views_) {
                v.all.move_day(day_start);
                for (auto& [kind, fold] : v.by_kind) fold.move_day(day_start);
            }
            day_start_ = day_start;
        }
        return {};
    }
    built_ = false;
    VORLO_ASSIGN_OR_RETURN(auto rows, recalc::shown_rows(db, std::nullopt));
    day_start_ = day_start;
    data_version_ = version;
    for (auto& v : views_) v = View{trades::StatsFold(day_start), {}};
    last_closed_at_.reset();
    for (const auto& r : rows)
        add(r.bot_kind, r.live, {r.pnl_quote, r.pnl_pct, r.exit_reason, r.closed_at});
    built_ = true;
    return {};
}

void ShownStats::add(const std::string& kind, bool live, const trades::StatsRow& row) {
    for (size_t i : {index(std::nullopt), index(live)}) {
        views_[i].all.add(row);
        views_[i].by_kind.try_emplace(kind, trades::StatsFold(day_start_)).first->second.add(row);
    }
    last_closed_at_ = row.closed_at;
}

void ShownStats::closed(const TradeRecord& t) {
    if (!built_) return;
    // Rows of one close time keep the listing's order, which only a read of
    // the table gives; a close at or before the last one folded is read so.
    if (last_closed_at_ && t.closed_at <= *last_closed_at_) {
        built_ = false;
        return;
    }
    add(t.bot_kind, t.live, {t.pnl_quote, t.pnl_pct, t.exit_reason, t.closed_at});
}

Result<PnlStats> ShownStats::stats(Db& db, int64_t day_start, std::optional<bool> live) {
    VORLO_TRY(ready(db, day_start));
    return views_[index(live)].all.figures(day_start);
}

Result<std::vector<BotStats>> ShownStats::by_bot(Db& db, int64_t day_start,
                                                 std::optional<bool> live) {
    VORLO_TRY(ready(db, day_start));
    std::vector<BotStats> out;
    for (const auto& [kind, fold] : views_[index(live)].by_kind)
        out.push_back({kind, fold.figures(day_start)});
    return out;
}

}  // namespace vorlo::store
