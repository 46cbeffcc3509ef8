#pragma once
// The `pine_actions` table: one claimed row per handled bar of a script on a
// symbol, so a bar is never acted on twice.
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "store/db.h"

namespace vorlo::store {

struct PineClaim {
    std::string key;
    std::string script_hash;
    std::string symbol;
    std::string body;
    int64_t bar_close_ms = 0;
    int64_t created_ms = 0;
};

struct PinePendingRow {
    std::string key;
    std::string pending;
    std::string body;
    bool operator==(const PinePendingRow&) const = default;
};

namespace pine {
inline constexpr int64_t kKeepMs = 2'592'000'000;  // 30 days
Status migrate(Db& db);
}  // namespace pine

}  // namespace vorlo::store
