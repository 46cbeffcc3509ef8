#pragma once
// What is particular to a TradingView alert bot; travels inside BotConfig
// under "tv".
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::model {

struct TvSettings {
    std::string name = "TradingView";
    double budget_usdt = 100;
    double max_size_usdt = 50;
    uint32_t max_opens_per_day = 10;
    uint32_t stale_s = 30;
    double price_guard_pct = 0.5;
    bool require_price = true;
    std::optional<std::string> passphrase_hash;    // Argon2id PHC text
    std::optional<std::string> passphrase_sha256;  // older form; only its presence counts
    std::optional<std::string> passphrase_salt;    // belonged to the older form
    std::optional<std::string> passphrase;         // input only: read, never written

    bool operator==(const TvSettings&) const = default;

    // The first failed limit as a code ("tvStaleRange|5–120"), else success.
    Status validate() const;
};

// The seven plain keys, then the stored passphrase forms that are present.
void to_json(Json& j, const TvSettings& v);
Status read_json(const json::Ctx& c, const json::Value& v, TvSettings& out);

}  // namespace vorlo::bot::model
