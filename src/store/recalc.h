#pragma once
// `trade_recalcs`: at most one checked outcome per trade, kept beside it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::store::recalc {

inline constexpr const char* kRecalculated = "recalculated";

Status migrate(Db& db);

// The outcomes with status "recalculated", by trade id, a page at a time.
Result<std::map<int64_t, TradeRecalc>> recalcs(Db& db, const trades::Between& between = {});
// The outcome of one trade as the shown view lays it over: none unless its
// status is "recalculated".
Result<std::optional<TradeRecalc>> shown_outcome(Db& db, int64_t trade_id);
// Whether an outcome shows a trade as `b` does (exit reason, close time, P&L).
bool shows_alike(const std::optional<TradeRecalc>& a, const TradeRecalc& b);

// A closed trade as the user sees it: a recalculated outcome replaces the
// stored exit reason, close time and P&L.
struct ShownRow {
    std::string bot_kind;
    double pnl_quote = 0;
    double pnl_pct = 0;
    std::string exit_reason;
    uint64_t closed_at = 0;
    bool live = false;
};

// Every trade of the scope (all when `live` is absent), ascending close time;
// the tables are read a page at a time.
Result<std::vector<ShownRow>> shown_rows(Db& db, std::optional<bool> live,
                                         const trades::Between& between = {});

// How many of the newest trades are looked through for ones still to check.
inline constexpr uint32_t kPendingWindow = 10'000;
// Paper trades closed before `cutoff` and not yet checked, at most `limit`,
// newest close first; the tables are read a page at a time.
Result<std::vector<TradeRecord>> pending(Db& db, uint64_t cutoff, size_t limit,
                                         const trades::Between& between = {});
// A recalculated outcome; a NaN figure is refused.
Status save(Db& db, int64_t trade_id, const TradeRecalc& r, int64_t checked_at);
// An outcome kept as it was, with its status.
Status save_kept(Db& db, int64_t trade_id, const std::string& status, int64_t checked_at);

}  // namespace vorlo::store::recalc
