#include "store/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"
#include "store/positions.h"
#include "store/schema.h"
#include "store/skips.h"

namespace vorlo::store {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The rollback journal and WAL files hold database pages too; keep any that
// exist as private as the database itself.
bool restrict_file(const fs::path& p, bool must_exist) {
    if (::chmod(p.c_str(), 0600) == 0) return true;
    return !must_exist && errno == ENOENT;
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

    // Owner-only from the start: the folder holds the database, the vault and
    // the settings.
    if (dir.empty() || !files::ensure_private_dir(dir)) return Err{"storeDirFailed"};

    fs::path file = dir / kDbFileName;
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    // Closes the handle on every early return.
    auto db = std::make_unique<Db>(handle, kept_statements_);
    if (rc != SQLITE_OK || !handle) return Err{"storeOpenFailed"};
    if (sqlite3_busy_timeout(handle, kBusyTimeoutMs) != SQLITE_OK) return Err{"storeOpenFailed"};

    if (!restrict_file(file, true)) return Err{"storePermissionsFailed"};
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path side = file;
        side += suffix;
        if (!restrict_file(side, false)) return Err{"storePermissionsFailed"};
    }

    VORLO_TRY(migrate_all(*db, modules_));

    db_ = std::move(db);
    return {};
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

Status StoreManager::backup_into(const fs::path& dir, const fs::path& target) {
    return with_connection(dir, [&](Db& db) -> Status {
        const std::string& path = target.native();
        if (!utf8_valid(path)) return Err{"backupPathInvalid"};
        auto st = db.prepare("VACUUM INTO ?1");
        if (!st) return Err{err_code("backupDbFailed", st.error())};
        st->bind(1, std::string_view(path));
        if (auto r = st->run(); !r) return Err{err_code("backupDbFailed", r.error())};
        // The copy holds everything the database does; keep it owner-only.
        (void)::chmod(target.c_str(), 0600);
        return {};
    });
}

}  // namespace vorlo::store
