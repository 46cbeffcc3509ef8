#include "store/skips.h"

#include "store/trades.h"

namespace vorlo::store {

namespace skips {

Status migrate(Db& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS signal_skips ("
                 " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " at_ms INTEGER NOT NULL,"
                 " bot_kind TEXT NOT NULL,"
                 " signal_id TEXT NOT NULL,"
                 " symbol TEXT NOT NULL,"
                 " direction TEXT NOT NULL,"
                 " market TEXT NOT NULL,"
                 " combo TEXT NOT NULL,"
                 " reason TEXT NOT NULL,"
                 " detail TEXT NOT NULL);"
                 "CREATE INDEX IF NOT EXISTS signal_skips_signal ON signal_skips (signal_id);"))
        return Err{"storeMigrationFailed"};
    if (!db.exec("DELETE FROM signal_skips WHERE id NOT IN "
                 "(SELECT MIN(id) FROM signal_skips GROUP BY bot_kind, signal_id, reason);"
                 "CREATE UNIQUE INDEX IF NOT EXISTS signal_skips_once ON signal_skips (bot_kind, "
                 "signal_id, reason);"))
        return Err{"storeMigrationFailed"};
    return {};
}

Result<std::vector<SkipRow>> list(Db& db) {
    auto st = db.prepare(
        "SELECT at_ms, bot_kind, signal_id, symbol, direction, market, combo, reason, detail "
        "FROM signal_skips ORDER BY id DESC");
    if (!st || st->param_count() != 0) return Err{"storeQueryFailed"};
    std::vector<SkipRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) break;
        SkipRow r;
        if (!st->read(0, r.at_ms) || !st->read(1, r.bot_kind) || !st->read(2, r.signal_id) ||
            !st->read(3, r.symbol) || !st->read(4, r.direction) || !st->read(5, r.market) ||
            !st->read(6, r.combo) || !st->read(7, r.reason) || !st->read(8, r.detail))
            return Err{"storeQueryFailed"};
        out.push_back(std::move(r));
    }
    return out;
}

std::string csv_text(const std::vector<SkipRow>& rows) {
    std::string out = "at_ms,bot_kind,signal_id,symbol,direction,market,combo,reason,detail\n";
    for (const auto& r : rows) {
        out += std::to_string(r.at_ms);
        for (const std::string* f : {&r.bot_kind, &r.signal_id, &r.symbol, &r.direction, &r.market,
                                     &r.combo, &r.reason, &r.detail}) {
            out += ',';
            out += trades::csv_field(*f);
        }
        out += '\n';
    }
    return out;
}

}  // namespace skips

}  // namespace vorlo::store
