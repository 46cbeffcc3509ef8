#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"
#include "store/positions.h"
#include "store/schema.h"
#include "store/skips.h"

namespace vorlo::store {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// The rollback journal, the WAL and its index.
constexpr const char* kSideSuffixes[] = {"-journal", "-wal", "-shm"};

// The rollback journal and WAL files hold database pages too; keep any that
// exist as private as the database itself.
bool restrict_file(const fs::path& p, bool must_exist) {
    if (::chmod(p.c_str(), 0600) == 0) return true;
    return !must_exist && errno == ENOENT;
}

// The size of the regular file at `p` (through links); none when there is none.
std::optional<int64_t> size_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

// Reads `PRAGMA user_version`; nothing when it cannot be read.
std::optional<int64_t> read_user_version(Db& db) {
    auto st = db.prepare("PRAGMA user_version");
    if (!st) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    int64_t v = 0;
    if (!st->read(0, v)) return std::nullopt;
    return v;
}

}  // namespace

Status migrate_all(Db& db, const ModuleMigrations& modules) {
    auto version = read_user_version(db);
    if (!version) return Err{"storeOpenFailed"};
    if (*version > kSchemaVersion)
        return Err{err_code("storeSchemaNewer", std::to_string(*version))};

    auto tx = Transaction::begin(db);
    if (!tx) return Err{"storeMigrationFailed"};

    if (!db.exec(schema::kTradesTable)) return Err{"storeMigrationFailed"};
    // Files from before a column existed gain it here; on files that have it
    // the statement fails with "duplicate column", which is expected.
    for (const char* add : schema::kTradeColumnAdds) (void)db.exec(add);
    if (!db.exec(schema::kMetaTable)) return Err{"storeMigrationFailed"};

    VORLO_TRY(positions::migrate(db));
    VORLO_TRY(skips::migrate(db));
    if (modules.strategy) VORLO_TRY(modules.strategy(db));
    if (modules.backtest) VORLO_TRY(modules.backtest(db));
    VORLO_TRY(manual::migrate(db));
    VORLO_TRY(recalc::migrate(db));
    VORLO_TRY(pine::migrate(db));

    if (*version != kSchemaVersion && !db.exec("PRAGMA user_version = 1"))
        return Err{"storeMigrationFailed"};
    if (!tx->commit()) return Err{"storeMigrationFailed"};
    return {};
}

StoreManager::StoreManager(const Clock& clock, ModuleMigrations modules)
    : clock_(clock), modules_(std::move(modules)) {}

StoreManager::~StoreManager() = default;

Status StoreManager::open_locked(const fs::path& dir) {
    if (db_) return {};
    auto fail = [this](std::string code, std::string reason) -> Status {
        open_failure_ = std::move(reason);
        return Err{std::move(code)};
    };

    // Owner-only from the start: the folder holds the database, the vault and
    // the settings.
    if (dir.empty()) return fail("storeDirFailed", "no data directory");
    if (auto st = files::ensure_private_dir(dir); !st) return fail("storeDirFailed", st.error());

    fs::path file = dir / kDbFileName;
    // Through a link to nowhere the library would create a new, empty
    // database and the app would start as a fresh install; a link to a
    // missing journal would take the pages it holds elsewhere. The journal
    // files sit beside the file the link names as well.
    std::vector<fs::path> names{file};
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec)))
        if (auto target = fs::canonical(file, ec); !ec) names.push_back(target);
    for (size_t i = 0, n = names.size(); i < n; ++i)
        for (const char* suffix : kSideSuffixes) {
            fs::path side = names[i];
            side += suffix;
            names.push_back(std::move(side));
        }
    for (const auto& p : names)
        if (auto why = files::broken_link(p))
            return fail("storeOpenFailed", p.filename().string() + ": " + *why);

    // An empty file holds no database, and the library would take it for a
    // new one: the app would pass for a fresh install without a word. It
    // starts over all the same (nothing in the file can be read), but keeps
    // the file aside and says so. A journal with pages in it is the
    // library's to play back.
    bool empty = size_of(file) == 0;
    for (const char* suffix : kSideSuffixes) {
        fs::path side = file;
        side += suffix;
        if (size_of(side).value_or(0) > 0) empty = false;
    }
    std::optional<std::string> kept;
    if (empty) {
        auto copy = files::copy_aside_unreadable(file, clock_.now_ms());
        if (!copy) return fail("storeOpenFailed", "empty, not kept aside: " + copy.error());
        kept = copy->filename().string();
    }

    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    // Closes the handle on every early return.
    auto db = std::make_unique<Db>(handle, kept_statements_);
    if (rc != SQLITE_OK || !handle)
        return fail("storeOpenFailed", handle ? db->errmsg() : sqlite3_errstr(rc));
    if (sqlite3_busy_timeout(handle, kBusyTimeoutMs) != SQLITE_OK)
        return fail("storeOpenFailed", db->errmsg());

    if (!restrict_file(file, true)) return fail("storePermissionsFailed", std::strerror(errno));
    for (const char* suffix : kSideSuffixes) {
        fs::path side = file;
        side += suffix;
        if (!restrict_file(side, false))
            return fail("storePermissionsFailed", std::strerror(errno));
    }

    if (auto st = migrate_all(*db, modules_); !st) return fail(st.error(), db->errmsg());

    if (const char* name = sqlite3_db_filename(handle, "main"); name && *name)
        db_file_ = name;
    else
        db_file_ = file.string();
    db_ = std::move(db);
    shown_.forget();
    open_failure_.clear();
    if (kept) started_over_ = std::move(kept);
    return {};
}

Result<Db*> StoreManager::reader_locked(const fs::path& dir) {
    std::string file;
    {
        std::lock_guard lock(mu_);
        VORLO_TRY(open_locked(dir));
        file = db_file_;
    }
    if (reader_) return reader_.get();
    sqlite3* handle = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    auto db = std::make_unique<Db>(handle, kept_statements_);
    if (rc != SQLITE_OK || !handle) return Err{"storeOpenFailed"};
    // A read meets the writer's commit now and then: it waits, as the
    // writer's statements do.
    if (sqlite3_busy_timeout(handle, kBusyTimeoutMs) != SQLITE_OK) return Err{"storeOpenFailed"};
    reader_ = std::move(db);
    return reader_.get();
}

std::optional<std::string> StoreManager::started_over() {
    std::lock_guard lock(mu_);
    return started_over_;
}

std::string StoreManager::open_failure() {
    std::lock_guard lock(mu_);
    return open_failure_;
}

Status StoreManager::open(const fs::path& dir) {
    std::lock_guard lock(mu_);
    return open_locked(dir);
}

int64_t StoreManager::day_start_ms() const {
    int64_t now = clock_.now_ms();
    if (now < 0) now = 0;
    return now / 86'400'000 * 86'400'000;
}

namespace {

// Makes the backup's file, owner-only from the start: a new one, or one
// found empty (the copy then fills it).
Status make_backup_file(const fs::path& target) {
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno != EEXIST) return Err{err_code("backupDbFailed", std::strerror(errno))};
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return Err{err_code("backupDbFailed", "output file already exists")};
    if (::chmod(target.c_str(), 0600) != 0)
        return Err{err_code("backupDbFailed", std::strerror(errno))};
    return {};
}

// Writes what the file holds to the disk; why not, when it failed.
std::optional<std::string> sync_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return std::strerror(err);
    return std::nullopt;
}

}  // namespace

Status StoreManager::backup_into(const fs::path& dir, const fs::path& target) {
    if (auto st = open(dir); !st) return st;
    const std::string& path = target.native();
    if (!utf8_valid(path)) return Err{"backupPathInvalid"};
    VORLO_TRY(make_backup_file(target));

    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto copy = std::make_unique<Db>(handle, 0);
    const auto failed = [&](std::string why) -> Status {
        copy.reset();
        std::error_code ec;
        fs::remove(target, ec);
        fs::path journal = target;
        journal += "-journal";
        fs::remove(journal, ec);
        return Err{err_code("backupDbFailed", why)};
    };
    if (opened != SQLITE_OK || !handle)
        return failed(handle ? copy->errmsg() : sqlite3_errstr(opened));
    // The copy's commit ends the last step, under the writer's lock: it
    // writes the file without waiting for the disk, which is synced after.
    if (!copy->exec("PRAGMA synchronous = OFF")) return failed(copy->errmsg());

    // A few pages at a time on the writer's own connection, which lets go
    // of its lock between two steps: writes go on meanwhile, and the library
    // carries each one into the pages already copied, so the copy is the
    // database as it stands when the last step ends.
    sqlite3_backup* backup = nullptr;
    {
        std::unique_lock lock(mu_);
        backup = sqlite3_backup_init(copy->handle(), "main", db_->handle(), "main");
    }
    if (!backup) return failed(copy->errmsg());
    int rc = SQLITE_OK;
    for (;;) {
        {
            std::unique_lock lock(mu_);
            rc = sqlite3_backup_step(backup, kBackupPages);
        }
        if (rc != SQLITE_OK) break;
        if (between_pages_) between_pages_();
        // Whoever waits to write goes first.
        while (waiting_writers_.load() > 0) std::this_thread::yield();
    }
    {
        std::unique_lock lock(mu_);
        sqlite3_backup_finish(backup);
    }
    if (rc != SQLITE_DONE) return failed(sqlite3_errstr(rc));
    copy.reset();
    if (auto why = sync_file(target)) return failed(*why);
    return {};
}

Result<bool> StoreManager::pine_claim(const fs::path& dir, const PineClaim& claim) {
    return with_connection(dir, [&](Db& db) { return pine::claim(db, claim); });
}

Status StoreManager::pine_update(const fs::path& dir, const std::string& key,
                                 const std::string& body, bool counted,
                                 const std::optional<std::string>& pending) {
    return with_connection(dir,
                           [&](Db& db) { return pine::update(db, key, body, counted, pending); });
}

Result<std::vector<PinePendingRow>> StoreManager::pine_pending(const fs::path& dir) {
    return with_connection(dir, [&](Db& db) { return pine::pending(db); });
}

Result<std::vector<std::string>> StoreManager::pine_results(const fs::path& dir, uint32_t limit) {
    return with_connection(dir, [&](Db& db) { return pine::results(db, limit); });
}

Result<uint32_t> StoreManager::pine_opens_since(const fs::path& dir, int64_t since) {
    return with_connection(dir, [&](Db& db) { return pine::opens_since(db, since); });
}

Result<std::vector<TradeRecord>> StoreManager::recalc_pending(const fs::path& dir, uint64_t cutoff,
                                                              size_t limit) {
    return reading(dir, [&](Db& db) { return recalc::pending(db, cutoff, limit, between_pages_); });
}

Status StoreManager::save_outcome(
    const fs::path& dir, int64_t trade_id,
    const std::function<bool(const std::optional<TradeRecalc>&)>& shows_the_same,
    const std::function<Status(Db&)>& save) {
    return with_connection(dir, [&](Db& db) -> Status {
        auto before = recalc::shown_outcome(db, trade_id);
        VORLO_TRY(save(db));
        // After the write: a rebuild of the figures that read the table
        // before it is then not kept.
        if (!before || !shows_the_same(*before)) shown_.forget();
        return {};
    });
}

Status StoreManager::save_recalc(const fs::path& dir, int64_t trade_id, const TradeRecalc& r,
                                 int64_t checked_at) {
    return save_outcome(
        dir, trade_id,
        [&](const std::optional<TradeRecalc>& before) { return recalc::shows_alike(before, r); },
        [&](Db& db) { return recalc::save(db, trade_id, r, checked_at); });
}

Status StoreManager::save_recalc_kept(const fs::path& dir, int64_t trade_id,
                                      const std::string& status, int64_t checked_at) {
    // A kept outcome shows the trade as stored, as it showed unless it was
    // recalculated before (one kept under the recalculated status itself
    // holds no figures, so the table is read again).
    return save_outcome(
        dir, trade_id,
        [&](const std::optional<TradeRecalc>& before) {
            return !before && status != recalc::kRecalculated;
        },
        [&](Db& db) { return recalc::save_kept(db, trade_id, status, checked_at); });
}

Status StoreManager::upsert_position(const fs::path& dir, const std::string& signal_id,
                                     const std::string& bot_kind, const std::string& body,
                                     int64_t updated_at) {
    return with_connection(dir, [&](Db& db) -> Status {
        return positions::upsert_all(db, {{signal_id, bot_kind, body, updated_at}});
    });
}

Result<std::vector<PositionRow>> StoreManager::load_positions(const fs::path& dir) {
    return with_connection(dir, [&](Db& db) { return positions::load_all_keyed(db); });
}

Status StoreManager::delete_position(const fs::path& dir, const std::string& signal_id,
                                     const std::string& bot_kind) {
    return with_connection(dir, [&](Db& db) { return positions::remove(db, signal_id, bot_kind); });
}

Result<std::string> StoreManager::export_skips_csv(const fs::path& dir) {
    return reading(dir, [&](Db& db) -> Result<std::string> {
        VORLO_ASSIGN_OR_RETURN(auto rows, skips::list(db));
        return skips::csv_text(rows);
    });
}

Result<bool> StoreManager::is_settled(const fs::path& dir, const std::string& signal_id,
                                      const std::string& bot_kind, int64_t opened_at) {
    return with_connection(
        dir, [&](Db& db) { return trades::is_settled(db, signal_id, bot_kind, opened_at); });
}

Status StoreManager::settle_close(const fs::path& dir, const TradeRecord& t,
                                  const std::string& signal_id, const std::string& bot_kind) {
    return with_connection(dir, [&](Db& db) -> Status {
        auto tx = Transaction::begin(db);
        if (!tx) return Err{"storeWriteFailed"};
        VORLO_TRY(trades::settle_in(db, t, signal_id, bot_kind));
        if (!tx->commit()) return committed_or_not();
        shown_.closed(t);
        return {};
    });
}

Status StoreManager::write_book(const fs::path& dir, const std::vector<BookWrite>& writes) {
    if (writes.empty()) return {};
    return with_connection(dir, [&](Db& db) -> Status {
        // One commit for the lot: each commit of the rollback journal costs
        // several disk syncs.
        auto tx = Transaction::begin(db);
        if (!tx) return Err{"storeWriteFailed"};
        for (const auto& w : writes) {
            if (w.settle)
                VORLO_TRY(trades::settle_in(db, *w.settle, w.row.signal_id, w.row.bot_kind));
            else
                VORLO_TRY(positions::upsert_all(db, {w.row}));
        }
        if (!tx->commit()) return committed_or_not();
        for (const auto& w : writes)
            if (w.settle) shown_.closed(*w.settle);
        return {};
    });
}

Status StoreManager::committed_or_not() {
    // A commit that failed was rolled back, but the figures read the table
    // again rather than trust that.
    shown_.forget();
    return Err{"storeWriteFailed"};
}

Result<std::vector<TradeRecord>> StoreManager::list_trades(const fs::path& dir, uint32_t limit) {
    return reading(dir, [&](Db& db) -> Result<std::vector<TradeRecord>> {
        // The trades before their marks: a trade and its mark are stored in
        // one transaction, so a trade that closes between two pages is
        // either not listed or listed with its mark.
        std::vector<TradeRecord> rows;
        VORLO_TRY(trades::each_paged(
            db, limit, [&](TradeRecord& t) { rows.push_back(std::move(t)); }, between_pages_));
        if (between_pages_) between_pages_();
        auto marked = manual::mark(db, std::move(rows), between_pages_);
        if (!marked) return Err{marked.error()};
        if (between_pages_) between_pages_();
        auto recalcs = recalc::recalcs(db, between_pages_);
        if (!recalcs) return Err{recalcs.error()};
        for (auto& t : *marked) {
            auto it = recalcs->find(t.id);
            if (it != recalcs->end()) t.recalc = it->second;
        }
        return std::move(*marked);
    });
}

Result<PnlStats> StoreManager::stats_for(const fs::path& dir, bool live) {
    return reading(dir, [&](Db& db) -> Result<PnlStats> {
        VORLO_ASSIGN_OR_RETURN(auto rows, trades::stats_scoped(db, live, between_pages_));
        return trades::aggregate(rows, day_start_ms());
    });
}

Result<double> StoreManager::today_pnl(const fs::path& dir, bool live) {
    return with_connection(
        dir, [&](Db& db) { return trades::pnl_closed_since(db, live, day_start_ms()); });
}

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

// Rebuilds of the figures that a change overtook before the next one is
// answered from its own read.
constexpr int kShownReads = 3;

}  // namespace

template <class T, class Kept, class Fresh>
Result<T> StoreManager::shown(const fs::path& dir, Kept kept, Fresh fresh) {
    int64_t version = 0;
    int64_t day = 0;
    uint64_t changes = 0;
    // Under the writer's lock for a moment: the kept figures when current.
    const auto current = [&]() -> Result<std::optional<T>> {
        std::lock_guard lock(mu_);
        VORLO_TRY(open_locked(dir));
        VORLO_ASSIGN_OR_RETURN(version, data_version(*db_));
        day = day_start_ms();
        changes = shown_.changes();
        return kept(version, day);
    };
    for (int read = 1;; ++read) {
        VORLO_ASSIGN_OR_RETURN(auto figures_kept, current());
        if (figures_kept) return std::move(*figures_kept);
        // One rebuild at a time: a call that waited for another's finds the
        // figures it kept.
        std::lock_guard rebuilding(rebuild_mu_);
        VORLO_ASSIGN_OR_RETURN(figures_kept, current());
        if (figures_kept) return std::move(*figures_kept);
        VORLO_ASSIGN_OR_RETURN(auto rows, reading(dir, [&](Db& db) {
                                   return recalc::shown_rows(db, std::nullopt, between_pages_);
                               }));
        auto folds = ShownStats::Folds::of(rows, day);
        T figures = fresh(folds, day);
        {
            std::lock_guard lock(mu_);
            VORLO_ASSIGN_OR_RETURN(int64_t after, data_version(*db_));
            if (after == version && shown_.keep(std::move(folds), version, changes)) return figures;
        }
        // A close or a recalculation came while the table was read: the
        // figures of that read are answered, the next call reads again.
        if (read == kShownReads) return figures;
    }
}

Result<PnlStats> StoreManager::stats_shown(const fs::path& dir, std::optional<bool> live) {
    return shown<PnlStats>(
        dir, [&](int64_t version, int64_t day) { return shown_.stats(version, day, live); },
        [&](const ShownStats::Folds& f, int64_t day) { return f.stats(day, live); });
}

Result<std::vector<BotStats>> StoreManager::stats_by_bot(const fs::path& dir,
                                                         std::optional<bool> live) {
    return shown<std::vector<BotStats>>(
        dir, [&](int64_t version, int64_t day) { return shown_.by_bot(version, day, live); },
        [&](const ShownStats::Folds& f, int64_t day) { return f.by_bot(day, live); });
}

Result<std::string> StoreManager::export_csv(const fs::path& dir) {
    return reading(dir, [&](Db& db) -> Result<std::string> {
        std::string text = trades::csv_header();
        VORLO_TRY(trades::each_paged(
            db, std::numeric_limits<uint32_t>::max(),
            [&](const TradeRecord& t) { trades::append_csv_line(text, t); }, between_pages_));
        return text;
    });
}

}  // namespace vorlo::store
