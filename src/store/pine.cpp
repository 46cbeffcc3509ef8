#include "store/pine.h"

namespace vorlo::store {

namespace pine {

Status migrate(Db& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS pine_actions ("
                 " key TEXT PRIMARY KEY,"
                 " script_hash TEXT NOT NULL,"
                 " symbol TEXT NOT NULL,"
                 " bar_close_ms INTEGER NOT NULL,"
                 " created_ms INTEGER NOT NULL,"
                 " counted INTEGER NOT NULL DEFAULT 0,"
                 " body TEXT NOT NULL,"
                 " pending TEXT);"
                 "CREATE INDEX IF NOT EXISTS pine_actions_created ON pine_actions (created_ms);"))
        return Err{"storeMigrationFailed"};
    return {};
}

Result<bool> claim(Db& db, const PineClaim& claim) {
    auto tx = Transaction::begin(db);
    if (!tx) return Err{"storeWriteFailed"};
    auto ins = db.prepare(
        "INSERT OR IGNORE INTO pine_actions (key, script_hash, symbol, bar_close_ms, "
        "created_ms, body) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!ins) return Err{"storeWriteFailed"};
    ins->bind(1, claim.key)
        .bind(2, claim.script_hash)
        .bind(3, claim.symbol)
        .bind(4, claim.bar_close_ms)
        .bind(5, claim.created_ms)
        .bind(6, claim.body);
    if (!ins->run()) return Err{"storeWriteFailed"};
    bool inserted = db.changes() == 1;

    // Compared as unsigned: a created time below the window prunes nothing.
    auto created = static_cast<uint64_t>(claim.created_ms);
    int64_t cutoff =
        created > static_cast<uint64_t>(pine::kKeepMs) ? claim.created_ms - pine::kKeepMs : 0;
    auto prune = db.prepare("DELETE FROM pine_actions WHERE created_ms < ?1");
    if (!prune) return Err{"storeWriteFailed"};
    prune->bind(1, cutoff);
    if (!prune->run()) return Err{"storeWriteFailed"};

    if (!tx->commit()) return Err{"storeWriteFailed"};
    return inserted;
}

Status update(Db& db, const std::string& key, const std::string& body, bool counted,
              const std::optional<std::string>& pending) {
    auto st =
        db.prepare("UPDATE pine_actions SET body = ?2, counted = ?3, pending = ?4 WHERE key = ?1");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, key).bind(2, body).bind(3, counted).bind(4, pending);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

Result<std::vector<PinePendingRow>> pending(Db& db) {
    auto st = db.prepare(
        "SELECT key, pending, body FROM pine_actions WHERE pending IS NOT NULL ORDER BY "
        "created_ms");
    if (!st) return Err{"storeQueryFailed"};
    std::vector<PinePendingRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) break;
        PinePendingRow r;
        if (!st->read(0, r.key) || !st->read(1, r.pending) || !st->read(2, r.body))
            return Err{"storeQueryFailed"};
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<std::string>> results(Db& db, uint32_t limit) {
    auto st =
        db.prepare("SELECT body FROM pine_actions ORDER BY created_ms DESC, rowid DESC LIMIT ?1");
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, int64_t{limit});
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) break;
        std::string body;
        if (!st->read(0, body)) return Err{"storeQueryFailed"};
        out.push_back(std::move(body));
    }
    return out;
}

Result<uint32_t> opens_since(Db& db, int64_t since) {
    auto st =
        db.prepare("SELECT COUNT(*) FROM pine_actions WHERE counted = 1 AND created_ms >= ?1");
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, since);
    auto row = st->step();
    if (!row || !*row) return Err{"storeQueryFailed"};
    int64_t n = 0;
    if (!st->read(0, n)) return Err{"storeQueryFailed"};
    if (n < 0) return uint32_t{0};
    return n > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace pine

}  // namespace vorlo::store
