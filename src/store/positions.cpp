#include "store/positions.h"

namespace vorlo::store {

namespace positions {

Status migrate(Db& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS open_positions ("
                 " signal_id TEXT NOT NULL,"
                 " bot_kind TEXT NOT NULL,"
                 " body TEXT NOT NULL,"
                 " updated_at INTEGER NOT NULL,"
                 " PRIMARY KEY (signal_id, bot_kind));"))
        return Err{"storeMigrationFailed"};
    return {};
}

Result<std::vector<PositionRow>> load_all_keyed(Db& db) {
    auto st =
        db.prepare("SELECT signal_id, bot_kind, body FROM open_positions ORDER BY updated_at ASC");
    if (!st) return Err{"storeQueryFailed"};
    std::vector<PositionRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeRowMalformed"};
        if (!*row) break;
        PositionRow p;
        if (!st->read(0, p.signal_id) || !st->read(1, p.bot_kind) || !st->read(2, p.body))
            return Err{"storeRowMalformed"};
        out.push_back(std::move(p));
    }
    return out;
}

Status remove(Db& db, const std::string& signal_id, const std::string& bot_kind) {
    auto st = db.prepare("DELETE FROM open_positions WHERE signal_id = ?1 AND bot_kind = ?2");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, signal_id).bind(2, bot_kind);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

Status upsert_all(Db& db, const std::vector<PositionWrite>& rows) {
    if (rows.empty()) return {};
    auto st = db.prepare(
        "INSERT INTO open_positions (signal_id, bot_kind, body, updated_at) VALUES (?1, ?2, ?3, "
        "?4) ON CONFLICT (signal_id, bot_kind) DO UPDATE SET body = ?3, updated_at = ?4");
    if (!st) return Err{"storeWriteFailed"};
    for (const auto& r : rows) {
        st->reset();
        st->bind(1, r.signal_id).bind(2, r.bot_kind).bind(3, r.body).bind(4, r.updated_at);
        if (!st->run()) return Err{"storeWriteFailed"};
    }
    return {};
}

}  // namespace positions

}  // namespace vorlo::store
