#pragma once
// `signal_skips`: skipped signals, one row per (bot kind, signal id, reason).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/db.h"

namespace vorlo::store {

struct SkipRow {
    uint64_t at_ms = 0;
    std::string bot_kind;
    std::string signal_id;
    std::string symbol;
    std::string direction;
    std::string market;
    std::string combo;
    std::string reason;
    std::string detail;
};

namespace skips {

// Creates the table and drops repeats of a (bot kind, signal id, reason),
// keeping the oldest row, so the unique index can hold.
Status migrate(Db& db);
// Every row, newest first; "storeQueryFailed" for any failure.
Result<std::vector<SkipRow>> list(Db& db);
std::string csv_text(const std::vector<SkipRow>& rows);

}  // namespace skips
}  // namespace vorlo::store
