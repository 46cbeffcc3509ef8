#pragma once
// The shown view's figures (recalculated outcomes laid over), kept in step
// with the trades as they close, so a call costs the same however long the
// history: the table is read once, then each close adds one row to the folds.
// Anything else that changes what is shown (a recalculation that shows a
// trade otherwise, a close earlier than the last one folded, a write through
// another connection) makes the next call read the table again.
//
// The read of the table is the caller's, off the writer's lock: the folds it
// makes are kept only when nothing changed what is shown while it read, so
// figures kept are always those of one read of the file. Safe from any
// thread; its own lock is held for moments only.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/recalc.h"
#include "store/trades.h"

namespace vorlo::store {

class ShownStats {
  public:
    // The folds of every view (all trades, paper, live), by bot kind too.
    struct Folds {
        struct View {
            trades::StatsFold all;
            std::map<std::string, trades::StatsFold> by_kind;  // by the kind's text, byte by byte
        };
        int64_t day_start = 0;
        std::optional<uint64_t> last_closed_at;
        std::array<View, 3> views;

        // Shown rows in ascending close time.
        static Folds of(const std::vector<recalc::ShownRow>& rows, int64_t day_start);
        void add(const std::string& kind, bool live, const trades::StatsRow& row);
        void move_day(int64_t day_start);
        PnlStats stats(int64_t day_start, std::optional<bool> live) const;
        std::vector<BotStats> by_bot(int64_t day_start, std::optional<bool> live) const;
    };

    // The count of changes to what is shown so far: folds read after this
    // count are kept only if it is still the same.
    uint64_t changes() const;
    // The kept figures, when they are those of this state of the file
    // (`version`, the writer's data version) and the day has not gone back.
    std::optional<PnlStats> stats(int64_t version, int64_t day_start, std::optional<bool> live);
    std::optional<std::vector<BotStats>> by_bot(int64_t version, int64_t day_start,
                                                std::optional<bool> live);
    // Keeps folds read at `version` when nothing changed since `changes`.
    bool keep(Folds folds, int64_t version, uint64_t changes);
    // A trade whose row has been committed.
    void closed(const TradeRecord& t);
    // The trades or their outcomes changed in a way a fold cannot follow.
    void forget();

  private:
    // With the lock: the folds when current for this version and day.
    Folds* current(int64_t version, int64_t day_start);

    mutable std::mutex mu_;
    uint64_t changes_ = 0;
    int64_t data_version_ = 0;
    std::optional<Folds> folds_;
};

}  // namespace vorlo::store
