#pragma once
// What is particular to a Pine script bot; travels inside BotConfig under
// "pine".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bot/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::model {

// A default-constructed record is the default settings (name "Pine", fixed
// stop 2 %, fixed target 4 %, empty script); it does not pass validate().
struct PineSettings {
    static constexpr size_t kMaxScriptBytes = 512000;

    std::string name = "Pine";
    std::string script;
    std::string script_hash;  // SHA-256 of script, lower-case hex
    PineTimeframe timeframe = PineTimeframe::H1;
    std::vector<std::string> symbols;
    std::map<std::string, PineAction> triggers;  // trigger id -> action, byte order
    Json inputs = Json::object();                // input id -> value, in the order first read
    uint32_t warmup_bars = 1000;
    double budget_usdt = 100;
    double max_size_usdt = 50;
    uint32_t max_opens_per_day = 20;
    std::optional<double> stop_pct = 2.0;
    std::optional<double> take_profit_pct = 4.0;
    std::optional<std::string> stop_input;
    std::optional<std::string> target_input;
    uint32_t stale_s = 60;
    double price_guard_pct = 0.5;

    bool operator==(const PineSettings&) const = default;

    // The first failed limit as a code ("pineWarmupRange|300–5000"), else
    // success. The trade mode plays no part here.
    Status validate() const;

    // Whether the two agree on everything that decides what the script does
    // and how its trades are protected (digest, triggers, inputs, timeframe,
    // symbols in order, stop and target terms).
    static bool same_script_terms(const PineSettings& a, const PineSettings& b);
};

// All seventeen keys, always; an absent optional is null.
void to_json(Json& j, const PineSettings& v);
Status read_json(const json::Ctx& c, const json::Value& v, PineSettings& out);

}  // namespace vorlo::bot::model
