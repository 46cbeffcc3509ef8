#pragma once
// The `pine_actions` table: one claimed row per handled bar of a script on a
// symbol, so a bar is never acted on twice.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Inserts the claim unless its key is there, and prunes rows older than
// kKeepMs before its creation; whether this claim was inserted.
Result<bool> claim(Db& db, const PineClaim& claim);
Status update(Db& db, const std::string& key, const std::string& body, bool counted,
              const std::optional<std::string>& pending);
// The rows with a pending entry, oldest first.
Result<std::vector<PinePendingRow>> pending(Db& db);
// The newest bodies first, at most `limit`.
Result<std::vector<std::string>> results(Db& db, uint32_t limit);
// Counted rows created at or after `since`.
Result<uint32_t> opens_since(Db& db, int64_t since);
}  // namespace pine

}  // namespace vorlo::store
