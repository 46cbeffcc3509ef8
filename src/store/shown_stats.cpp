#include "store/shown_stats.h"

namespace vorlo::store {

namespace {

size_t index(std::optional<bool> live) {
    return live ? (*live ? 2 : 1) : 0;
}

}  // namespace

ShownStats::Folds ShownStats::Folds::of(const std::vector<recalc::ShownRow>& rows,
                                        int64_t day_start) {
    Folds f;
    f.day_start = day_start;
    for (auto& v : f.views) v = View{trades::StatsFold(day_start), {}};
    for (const auto& r : rows)
        f.add(r.bot_kind, r.live, {r.pnl_quote, r.pnl_pct, r.exit_reason, r.closed_at});
    return f;
}

void ShownStats::Folds::add(const std::string& kind, bool live, const trades::StatsRow& row) {
    for (size_t i : {index(std::nullopt), index(live)}) {
        views[i].all.add(row);
        views[i].by_kind.try_emplace(kind, trades::StatsFold(day_start)).first->second.add(row);
    }
    last_closed_at = row.closed_at;
}

void ShownStats::Folds::move_day(int64_t day) {
    if (day <= day_start) return;
    for (auto& v : views) {
        v.all.move_day(day);
        for (auto& [kind, fold] : v.by_kind) fold.move_day(day);
    }
    day_start = day;
}

PnlStats ShownStats::Folds::stats(int64_t day, std::optional<bool> live) const {
    return views[index(live)].all.figures(day);
}

std::vector<BotStats> ShownStats::Folds::by_bot(int64_t day, std::optional<bool> live) const {
    std::vector<BotStats> out;
    for (const auto& [kind, fold] : views[index(live)].by_kind)
        out.push_back({kind, fold.figures(day)});
    return out;
}

uint64_t ShownStats::changes() const {
    std::lock_guard lk(mu_);
    return changes_;
}

ShownStats::Folds* ShownStats::current(int64_t version, int64_t day_start) {
    // A day gone back needs rows the folds no longer keep for "today".
    if (!folds_ || version != data_version_ || day_start < folds_->day_start) return nullptr;
    folds_->move_day(day_start);
    return &*folds_;
}

std::optional<PnlStats> ShownStats::stats(int64_t version, int64_t day_start,
                                          std::optional<bool> live) {
    std::lock_guard lk(mu_);
    auto* f = current(version, day_start);
    if (!f) return std::nullopt;
    return f->stats(day_start, live);
}

std::optional<std::vector<BotStats>> ShownStats::by_bot(int64_t version, int64_t day_start,
                                                        std::optional<bool> live) {
    std::lock_guard lk(mu_);
    auto* f = current(version, day_start);
    if (!f) return std::nullopt;
    return f->by_bot(day_start, live);
}

bool ShownStats::keep(Folds folds, int64_t version, uint64_t changes) {
    std::lock_guard lk(mu_);
    if (changes != changes_) return false;
    folds_ = std::move(folds);
    data_version_ = version;
    return true;
}

void ShownStats::closed(const TradeRecord& t) {
    std::lock_guard lk(mu_);
    ++changes_;
    if (!folds_) return;
    // Rows of one close time keep the listing's order, which only a read of
    // the table gives; a close at or before the last one folded is read so.
    if (folds_->last_closed_at && t.closed_at <= *folds_->last_closed_at) {
        folds_.reset();
        return;
    }
    folds_->add(t.bot_kind, t.live, {t.pnl_quote, t.pnl_pct, t.exit_reason, t.closed_at});
}

void ShownStats::forget() {
    std::lock_guard lk(mu_);
    ++changes_;
    folds_.reset();
}

}  // namespace vorlo::store
