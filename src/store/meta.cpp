#include "store/store.h"

namespace vorlo::store {

Result<std::optional<std::string>> StoreManager::get_meta(const fs::path& dir,
                                                          const std::string& key) {
    return with_connection(dir, [&](Db& db) -> Result<std::optional<std::string>> {
        auto st = db.prepare("SELECT value FROM meta WHERE key = ?1");
        if (!st) return Err{"storeQueryFailed"};
        st->bind(1, key);
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) return std::optional<std::string>{};
        std::string value;
        if (!st->read(0, value)) return Err{"storeQueryFailed"};
        return std::optional<std::string>(std::move(value));
    });
}

Status put_meta(Db& db, const std::string& key, const std::string& value) {
    auto st = db.prepare(
        "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
        "    ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, key).bind(2, value);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

Status StoreManager::set_meta(const fs::path& dir, const std::string& key,
                              const std::string& value) {
    return with_connection(dir, [&](Db& db) { return put_meta(db, key, value); });
}

Status delete_meta(Db& db, const std::string& key) {
    auto st = db.prepare("DELETE FROM meta WHERE key = ?1");
    if (!st) return Err{"storeWriteFailed"};
    st->bind(1, key);
    if (!st->run()) return Err{"storeWriteFailed"};
    return {};
}

Status StoreManager::delete_meta(const fs::path& dir, const std::string& key) {
    return with_connection(dir, [&](Db& db) { return store::delete_meta(db, key); });
}

}  // namespace vorlo::store
