#pragma once
// StoreManager: the writer's connection to `fenu.db` in the application data
// directory, opened on first use behind one lock, and beside it a read-only
// connection with a lock of its own for the reads that take long (statistics
// over every trade, exports), so they never hold the lock the live paths
// write under. Every operation is given the data directory by its caller; the
// manager holds no path.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "store/db.h"
#include "store/pine.h"
#include "store/positions.h"
#include "store/recalc.h"
#include "store/shown_stats.h"
#include "store/trades.h"

namespace vorlo::store {

namespace fs = std::filesystem;

inline constexpr const char* kDbFileName = "fenu.db";
inline constexpr int64_t kSchemaVersion = 1;

// A module's step inside the schema migration's transaction. Its error text is
// returned unchanged by the open and the whole migration is rolled back.
using ModuleMigration = std::function<Status(Db&)>;

// Where the strategy and backtest persistence plug their tables into the
// migration; they run third and fourth, after open positions and skipped
// signals. Empty hooks add nothing.
struct ModuleMigrations {
    ModuleMigration strategy;
    ModuleMigration backtest;
};

// Brings a freshly opened connection to the current schema in one
// transaction. Codes: "storeOpenFailed" (version unreadable),
// "storeSchemaNewer|N", "storeMigrationFailed", or a module's own text.
Status migrate_all(Db& db, const ModuleMigrations& modules = {});

// Sets a meta key on the open connection, inside the caller's transaction if
// any; "storeWriteFailed" on error.
Status put_meta(Db& db, const std::string& key, const std::string& value);
// Removes a meta key on the open connection, likewise.
Status delete_meta(Db& db, const std::string& key);

// One write of the position book: a row inserted or rewritten, or, with
// `settle`, a close recorded for the position that `row` names.
struct BookWrite {
    PositionWrite row;
    std::optional<TradeRecord> settle;
};

class StoreManager {
  public:
    explicit StoreManager(const Clock& clock = system_clock(), ModuleMigrations modules = {});
    ~StoreManager();
    StoreManager(const StoreManager&) = delete;
    StoreManager& operator=(const StoreManager&) = delete;

    // Opens the store when needed; the open sequence's code on failure.
    Status open(const fs::path& dir);
    // Why the last open sequence failed, in words for a log line (callers
    // get the code only); empty once an open succeeded.
    std::string open_failure();
    // The name an empty database file found by an open was kept aside under
    // (name + ".unreadable." + ms) before the store began anew in it; none
    // when no open found one.
    std::optional<std::string> started_over();

    // How many SQL texts the connection keeps prepared (Db::kKeptStatements
    // unless set); 0 prepares every statement anew. Takes effect at the next
    // open, so set it before the first operation.
    void keep_statements(size_t count) { kept_statements_ = count; }

    // The connection frame: lock, open when needed, run `body` on the
    // connection, unlock. `body` returns a Result and must not call back into
    // the manager (the lock is not re-entrant).
    template <class F>
    auto with_connection(const fs::path& dir, F&& body) -> decltype(body(std::declval<Db&>())) {
        waiting_writers_.fetch_add(1);
        std::lock_guard lock(mu_);
        waiting_writers_.fetch_sub(1);
        if (auto st = open_locked(dir); !st) return Err{st.error()};
        return body(*db_);
    }
    // The reading frame: the reading connection's lock, the store opened
    // when needed, then `body` on the read-only connection. The writer's lock
    // is not held, so writes go on meanwhile; a body that reads much reads it
    // a page at a time (each page is one read of the file, and a writer's
    // commit waits for the page in hand only). `body` must not call back
    // into the manager's reading operations.
    template <class F>
    auto reading(const fs::path& dir, F&& body) -> decltype(body(std::declval<Db&>())) {
        std::lock_guard lock(read_mu_);
        auto db = reader_locked(dir);
        if (!db) return Err{db.error()};
        return body(**db);
    }
    // The reading frame for a body that reads page after page: it gets the
    // connection and what to call between two pages.
    template <class F>
    auto reading_pages(const fs::path& dir, F&& body) {
        return reading(dir, [&](Db& db) { return body(db, between_pages_); });
    }
    // Called between two pages of a long read, with nothing of the file held
    // (tests hold a read there), and between two steps of a backup. Set
    // before the reads begin.
    void set_between_pages(trades::Between hook) { between_pages_ = std::move(hook); }

    // Runners for the strategy and backtest persistence.
    template <class F>
    auto strategy(const fs::path& dir, F&& body) {
        return with_connection(dir, std::forward<F>(body));
    }
    template <class F>
    auto backtests(const fs::path& dir, F&& body) {
        return with_connection(dir, std::forward<F>(body));
    }

    // Meta table.
    Result<std::optional<std::string>> get_meta(const fs::path& dir, const std::string& key);
    Status set_meta(const fs::path& dir, const std::string& key, const std::string& value);
    Status delete_meta(const fs::path& dir, const std::string& key);

    // Open positions (bodies are opaque JSON texts).
    Status upsert_position(const fs::path& dir, const std::string& signal_id,
                           const std::string& bot_kind, const std::string& body,
                           int64_t updated_at);
    Result<std::vector<PositionRow>> load_positions(const fs::path& dir);
    Status delete_position(const fs::path& dir, const std::string& signal_id,
                           const std::string& bot_kind);

    // Trades.
    // Records a close: the trade row, its manual mark and the removal of the
    // open position, all or nothing. On an error nothing is recorded and the
    // caller must keep the position to settle it again.
    Status settle_close(const fs::path& dir, const TradeRecord& trade, const std::string& signal_id,
                        const std::string& bot_kind);
    // The writes in order, in one transaction: all or nothing.
    Status write_book(const fs::path& dir, const std::vector<BookWrite>& writes);
    Result<bool> is_settled(const fs::path& dir, const std::string& signal_id,
                            const std::string& bot_kind, int64_t opened_at);
    Result<std::vector<TradeRecord>> list_trades(const fs::path& dir, uint32_t limit);

    // Statistics: stored view per book, shown view (recalculations laid
    // over). Read on the reading connection; the shown view's figures are
    // kept and followed as trades close.
    Result<PnlStats> stats_for(const fs::path& dir, bool live);
    // Its "today" alone (todayPnlQuote), reading only the trades closed today.
    Result<double> today_pnl(const fs::path& dir, bool live);
    Result<PnlStats> stats_shown(const fs::path& dir, std::optional<bool> live);
    Result<std::vector<BotStats>> stats_by_bot(const fs::path& dir, std::optional<bool> live);

    // Recalculations. A save that leaves the shown outcome as it was keeps
    // the shown figures.
    Result<std::vector<TradeRecord>> recalc_pending(const fs::path& dir, uint64_t cutoff,
                                                    size_t limit);
    Status save_recalc(const fs::path& dir, int64_t trade_id, const TradeRecalc& recalc,
                       int64_t checked_at);
    Status save_recalc_kept(const fs::path& dir, int64_t trade_id, const std::string& status,
                            int64_t checked_at);

    // Pine actions.
    Result<bool> pine_claim(const fs::path& dir, const PineClaim& claim);
    Status pine_update(const fs::path& dir, const std::string& key, const std::string& body,
                       bool counted, const std::optional<std::string>& pending);
    Result<std::vector<PinePendingRow>> pine_pending(const fs::path& dir);
    Result<std::vector<std::string>> pine_results(const fs::path& dir, uint32_t limit);
    Result<uint32_t> pine_opens_since(const fs::path& dir, int64_t since);

    // CSV texts of the trades and the skipped signals, read on the reading
    // connection.
    Result<std::string> export_csv(const fs::path& dir);
    Result<std::string> export_skips_csv(const fs::path& dir);

    // A consistent copy of the database at `target`, which must not exist or
    // be empty: the database's pages copied a few at a time, the writer's
    // lock let go between two steps. "backupPathInvalid", or
    // "backupDbFailed|" and why (nothing is left at `target` then).
    static constexpr int kBackupPages = 64;
    Status backup_into(const fs::path& dir, const fs::path& target);

  private:
    // Under the lock: the open sequence when no connection is held.
    Status open_locked(const fs::path& dir);
    // Under the reading lock: the reading connection, opened when needed
    // (after the writer's open, so it meets the migrated schema).
    Result<Db*> reader_locked(const fs::path& dir);
    int64_t day_start_ms() const;
    // A transaction's commit failed: "storeWriteFailed".
    Status committed_or_not();
    // A recalculation's save: the shown figures go only when what is shown
    // of the trade changed (`shows_the_same` is asked with the outcome shown
    // before).
    Status save_outcome(
        const fs::path& dir, int64_t trade_id,
        const std::function<bool(const std::optional<TradeRecalc>&)>& shows_the_same,
        const std::function<Status(Db&)>& save);
    // The shown figures: kept ones when current, else the table read on the
    // reading connection and the folds kept when nothing changed meanwhile.
    template <class T, class Kept, class Fresh>
    Result<T> shown(const fs::path& dir, Kept kept, Fresh fresh);

    const Clock& clock_;
    ModuleMigrations modules_;
    size_t kept_statements_ = Db::kKeptStatements;
    std::mutex mu_;
    std::atomic<int> waiting_writers_{0};  // operations waiting for mu_
    std::string open_failure_;
    std::optional<std::string> started_over_;
    std::unique_ptr<Db> db_;
    std::string db_file_;    // the file the writer opened, for the reader
    std::mutex rebuild_mu_;  // one rebuild of the shown figures at a time
    std::mutex read_mu_;     // taken before mu_, never while it is held
    std::unique_ptr<Db> reader_;
    trades::Between between_pages_;
    ShownStats shown_;  // the shown view's figures, behind its own lock
};

// The database library's own message for one of its errors; the strategy and
// backtest persistence report failures in these words rather than as codes.
namespace restore_check {
inline std::string err(std::string db_message) {
    return db_message;
}
}  // namespace restore_check

}  // namespace vorlo::store
