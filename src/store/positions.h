#pragma once
// The `open_positions` table: one opaque JSON body per (signal id, bot kind).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/db.h"

namespace vorlo::store {

struct PositionRow {
    std::string signal_id;
    std::string bot_kind;
    std::string body;
    bool operator==(const PositionRow&) const = default;
};

// One row to insert or rewrite.
struct PositionWrite {
    std::string signal_id;
    std::string bot_kind;
    std::string body;
    int64_t updated_at = 0;
};

namespace positions {

Status migrate(Db& db);
// Every row, least recently written first. "storeQueryFailed" when the
// query cannot be prepared, "storeRowMalformed" for a row that does not read.
Result<std::vector<PositionRow>> load_all_keyed(Db& db);
// Removes one row (none is fine); for use inside a caller's transaction.
// "storeWriteFailed" on failure.
Status remove(Db& db, const std::string& signal_id, const std::string& bot_kind);
// Inserts or rewrites each row in order; for use inside a caller's
// transaction. "storeWriteFailed" on failure.
Status upsert_all(Db& db, const std::vector<PositionWrite>& rows);

}  // namespace positions
}  // namespace vorlo::store
