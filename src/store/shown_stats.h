#pragma once
// The shown view's figures (recalculated outcomes laid over), kept in step
// with the trades as they close, so a call costs the same however long the
// history: the table is read once, then each close adds one row to the folds.
// Anything else that changes what is shown (a recalculation, a close earlier
// than the last one folded, a write through another connection) makes the
// next call read the table again. Used under the store's lock only.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::store {

class ShownStats {
  public:
    Result<PnlStats> stats(Db& db, int64_t day_start, std::optional<bool> live);
    Result<std::vector<BotStats>> by_bot(Db& db, int64_t day_start, std::optional<bool> live);
    // A trade whose row has been committed.
    void closed(const TradeRecord& t);
    // The trades or their outcomes changed in a way a fold cannot follow.
    void forget() { built_ = false; }

  private:
    struct View {
        trades::StatsFold all;
        std::map<std::string, trades::StatsFold> by_kind;  // by the kind's text, byte by byte
    };
    Status ready(Db& db, int64_t day_start);
    void add(const std::string& kind, bool live, const trades::StatsRow& row);
    static size_t index(std::optional<bool> live) { return live ? (*live ? 2 : 1) : 0; }

    bool built_ = false;
    int64_t day_start_ = 0;
    int64_t data_version_ = 0;
    std::optional<uint64_t> last_closed_at_;
    std::array<View, 3> views_;  // all trades, paper, live
};

}  // namespace vorlo::store
